// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <string>
#include <vector>

class QComboBox;

// The file boxes' histories hold file names as the system has them: bytes, not always UTF-8.
// An entry from the settings file keeps its bytes beside the text the box shows, so a name that
// is no text (shown with escapes, as messages show it) still opens and is saved unchanged.

// Adds an entry with the given bytes at the end of the box's list.
void addHistoryEntry(QComboBox* box, const std::string& bytes);

// The bytes of every entry, in list order.
std::vector<std::string> historyEntries(const QComboBox* box);

// The file the box names: the bytes of the entry whose text it shows, or the typed text.
std::string namedFile(const QComboBox* box);

// How the box shows a name: as text when it is UTF-8 without control bytes, escaped otherwise.
QString shownEntry(const std::string& bytes);

// A history to save when another window may have saved since this one loaded: the entries the
// file gained meanwhile (on disk now, not when loaded, nor in this window's list) come first, as
// the newest, then this window's own list. An entry this window dropped stays dropped.
std::vector<std::string> mergedHistory(const std::vector<std::string>& ours,
                                       const std::vector<std::string>& loaded,
                                       const std::vector<std::string>& onDisk);
