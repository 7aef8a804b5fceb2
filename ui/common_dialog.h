// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// The file dialog both Browse buttons share. ShowOpen() picks an existing file, ShowSave() names a
// file to write (a new one, or an existing one after the user agreed to replace it). Both return
// whether a name was chosen; FileName() keeps the last chosen name, so a cancel leaves it alone.
// Both offer DXF drawings first and every file second, and start in InitDir(); the save dialog
// adds ".dxf" to a name typed without a suffix.
class CommonDialog {
  public:
    enum class Kind { Open, Save };
    // Answers a dialog instead of showing it: a chosen name, or nothing for a cancel.
    using Answerer = std::function<std::optional<QString>(Kind)>;

    // The name filters, in the window's language.
    static QStringList filters();
    static constexpr const char* kDefaultSuffix = "dxf";

    explicit CommonDialog(QWidget* parent) : parent_(parent) {}

    bool ShowOpen() { return show(Kind::Open); }
    bool ShowSave() { return show(Kind::Save); }
    QString FileName() const { return fileName_; }

    // The folder the next dialog opens in; empty leaves it to the dialog.
    void setInitDir(const QString& folder) { initDir_ = folder; }
    QString InitDir() const { return initDir_; }

    // The name the next dialog offers in its name field; used by that dialog only.
    void setProposedName(const QString& name) { proposedName_ = name; }
    QString ProposedName() const { return proposedName_; }

    // For tests: every dialog shown while an answerer is set asks it instead of the user. The
    // second form also sees the dialog, as it was set up to be shown.
    static void setAnswerer(Answerer answerer);
    using SeeingAnswerer = std::function<std::optional<QString>(Kind, const CommonDialog&)>;
    static void setSeeingAnswerer(SeeingAnswerer answerer);

  private:
    bool show(Kind kind);
    std::optional<QString> ask(Kind kind) const;

    QWidget* parent_;
    QString fileName_;
    QString initDir_;
    QString proposedName_;
};

// The folder a dialog for a box's entry starts in: the entry itself when it names a folder, else
// the nearest folder above it that exists (a name typed without a folder is in the current one);
// empty for an empty entry.
QString folderOf(const QString& entry);

// Where the cleaned version of a drawing goes by default: beside it, as <its name>-clean.dxf.
QString cleanedName(const QString& input);
