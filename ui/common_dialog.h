#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The file dialog both Browse buttons share. ShowOpen() picks an existing file, ShowSave() names a
// file to write (a new one, or an existing one after the user agreed to replace it). Both return
// whether a name was chosen; FileName() keeps the last chosen name, so a cancel leaves it alone.
// The dialog brings no filter, title or start folder of its own.
class CommonDialog {
  public:
    enum class Kind { Open, Save };
    // Answers a dialog instead of showing it: a chosen name, or nothing for a cancel.
    using Answerer = std::function<std::optional<QString>(Kind)>;

    explicit CommonDialog(QWidget* parent) : parent_(parent) {}

    bool ShowOpen() { return show(Kind::Open); }
    bool ShowSave() { return show(Kind::Save); }
    QString FileName() const { return fileName_; }

    // For tests: every dialog shown while an answerer is set asks it instead of the user.
    static void setAnswerer(Answerer answerer);

  private:
    bool show(Kind kind);

    QWidget* parent_;
    QString fileName_;
};
