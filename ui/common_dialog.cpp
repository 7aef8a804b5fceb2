// SPDX-License-Identifier: MIT
#include "ui/common_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

CommonDialog::SeeingAnswerer& answerer() {
    static CommonDialog::SeeingAnswerer instance;
    return instance;
}

}  // namespace

// Drawings come from Windows programs as often as not, in capitals.
QStringList CommonDialog::filters() {
    return {QCoreApplication::translate("CommonDialog", "DXF drawings (*.dxf *.DXF)"),
            QCoreApplication::translate("CommonDialog", "All Files (*)")};
}

void CommonDialog::setAnswerer(Answerer answerer_) {
    if (!answerer_) return setSeeingAnswerer({});
    answerer() = [answerer_ = std::move(answerer_)](Kind kind, const CommonDialog&) {
        return answerer_(kind);
    };
}

void CommonDialog::setSeeingAnswerer(SeeingAnswerer answerer_) {
    answerer() = std::move(answerer_);
}

bool CommonDialog::show(Kind kind) {
    const std::optional<QString> chosen = answerer() ? answerer()(kind, *this) : ask(kind);
    proposedName_.clear();
    if (!chosen) return false;
    fileName_ = *chosen;
    return true;
}

std::optional<QString> CommonDialog::ask(Kind kind) const {
    QFileDialog dialog(parent_);
    const bool open = kind == Kind::Open;
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(filters());
    if (!initDir_.isEmpty()) dialog.setDirectory(initDir_);
    if (!proposedName_.isEmpty()) dialog.selectFile(proposedName_);
    if (!open) dialog.setDefaultSuffix(kDefaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

QString folderOf(const QString& entry) {
    if (entry.isEmpty()) return {};
    const QFileInfo place(QDir::current(), entry);
    if (place.isDir()) return place.absoluteFilePath();
    QString folder = place.absolutePath();
    // A folder typed before it was made: start where the path still exists.
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath()) folder = QFileInfo(folder).path();
    return folder;
}

QString cleanedName(const QString& input) {
    if (input.isEmpty()) return {};
    const QFileInfo drawing(QDir::current(), input);
    return QDir(drawing.absolutePath()).filePath(drawing.completeBaseName() + "-clean.dxf");
}
