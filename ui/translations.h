// SPDX-License-Identifier: MIT
#pragma once

#include <QLocale>

// Puts the window into the language of the locale: installs Qt's own translation (the buttons of
// its dialogs) and Tidex's, in place of any installed before. A language Tidex does not speak,
// English included, leaves the window in English. Returns whether Tidex's translation was found.
bool installTranslations(const QLocale& locale);

// The locale counts are shown in: that of the window's language, English while it speaks English.
QLocale numbersLocale();
