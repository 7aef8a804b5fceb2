// SPDX-License-Identifier: MIT
#include "ui/file_history.h"

#include <QComboBox>
#include <QFile>
#include <algorithm>

#include "cleaning/status.h"

namespace {

// Where an entry keeps its bytes; entries the user adds (Browse, a drop) have none and are their text.
constexpr int kBytesRole = Qt::UserRole + 1;

std::string bytesOf(const QComboBox* box, int index) {
    const QVariant bytes = box->itemData(index, kBytesRole);
    if (bytes.isValid()) return bytes.toByteArray().toStdString();
    return QFile::encodeName(box->itemText(index)).toStdString();
}

}  // namespace

QString shownEntry(const std::string& bytes) {
    // A name opening with a double quote is quoted in messages, but in a list it is plain text.
    const std::string_view rest = std::string_view(bytes).substr(bytes.starts_with('"') ? 1 : 0);
    if (tidex::isPlainFileName(rest)) return QString::fromStdString(bytes);
    return QString::fromStdString(tidex::escapedFileName(bytes));
}

void addHistoryEntry(QComboBox* box, const std::string& bytes) {
    box->addItem(shownEntry(bytes), QVariant());
    box->setItemData(box->count() - 1, QByteArray::fromStdString(bytes), kBytesRole);
}

std::vector<std::string> historyEntries(const QComboBox* box) {
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(box->count()));
    for (int i = 0; i < box->count(); ++i) entries.push_back(bytesOf(box, i));
    return entries;
}

std::string namedFile(const QComboBox* box) {
    const QString text = box->currentText();
    // The chosen entry first: two entries may show alike.
    if (box->currentIndex() >= 0 && box->itemText(box->currentIndex()) == text)
        return bytesOf(box, box->currentIndex());
    if (const int i = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive); i >= 0)
        return bytesOf(box, i);
    return QFile::encodeName(text).toStdString();
}

std::vector<std::string> mergedHistory(const std::vector<std::string>& ours,
                                       const std::vector<std::string>& loaded,
                                       const std::vector<std::string>& onDisk) {
    const auto holds = [](const std::vector<std::string>& list, const std::string& entry) {
        return std::find(list.begin(), list.end(), entry) != list.end();
    };
    std::vector<std::string> merged;
    for (const std::string& entry : onDisk)
        if (!holds(loaded, entry) && !holds(ours, entry) && !holds(merged, entry)) merged.push_back(entry);
    merged.insert(merged.end(), ours.begin(), ours.end());
    return merged;
}
