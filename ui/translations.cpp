// SPDX-License-Identifier: MIT
#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace {

struct Installed {
    std::unique_ptr<QTranslator> qt;
    std::unique_ptr<QTranslator> ours;
    QLocale numbers{QLocale::English};
};

Installed& installed() {
    static Installed instance;
    return instance;
}

std::unique_ptr<QTranslator> loaded(const QLocale& locale, const QString& name, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, name, "_", folder)) return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

}  // namespace

// The translations live in this static library; registering them here keeps the linker from
// dropping them.
static void initTranslations() {
    Q_INIT_RESOURCE(tidex_i18n);
}

bool installTranslations(const QLocale& locale) {
    initTranslations();
    Installed& now = installed();
    for (auto* translator : {now.qt.get(), now.ours.get()})
        if (translator) QCoreApplication::removeTranslator(translator);
    now = Installed();
    // Someone who puts English first wants English, even with other languages after it.
    const QStringList languages = locale.uiLanguages();
    if (languages.isEmpty() || QLocale(languages.front()).language() == QLocale::English) return false;
    now.ours = loaded(locale, "tidex", ":/i18n");
    if (!now.ours) return false;
    // Qt's own only along with ours: a window in English with German Yes and No buttons reads oddly.
    now.qt = loaded(locale, "qtbase", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    const QLocale spoken(now.ours->language());
    now.numbers = locale.language() == spoken.language() ? locale : spoken;
    return true;
}

QLocale numbersLocale() {
    return installed().numbers;
}
