// SPDX-License-Identifier: MIT
// The window in German and in French, loaded as the program loads its languages, and back in
// English: the captions, a menu, Qt's own buttons, the About window, the preview and the counts.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionButton>

#include "ui/data_list_model.h"
#include "ui/form1.h"
#include "ui/form2.h"
#include "ui/preview_window.h"
#include "ui/translations.h"
#include "ui_test_support.h"

using namespace tidex::test;

namespace {

template <typename Widget>
Widget* part(const QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(name);
    if (!widget) qFatal("no part named %s", name);
    return widget;
}

QString menuTitle(const Form1& w, const char* name) {
    return part<QMenu>(w, name)->title();
}

QString actionText(const Form1& w, const char* name) {
    for (QAction* action : w.findChildren<QAction*>())
        if (action->objectName() == name) return action->text();
    qFatal("no action named %s", name);
}

}  // namespace

class TranslationsTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { installTranslations(QLocale::c()); }

    void theWindowSpeaksTheLanguage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("captions");  // File in, Browse, Strip Header, # Faces
        QTest::addColumn<QStringList>("menus");     // Options, Clear filenames, Help, about
        QTest::addColumn<QStringList>("buttons");   // Qt's own Yes and No
        QTest::addColumn<QString>("aboutTitle");
        QTest::addColumn<QString>("noFaces");
        QTest::addColumn<QString>("thousands");
        QTest::newRow("German") << "de_DE"
                                << QStringList{"Eingabedatei", "Durchsuchen", "Ohne Header", "Flächen"}
                                << QStringList{"Optionen", "Dateinamen leeren", "Hilfe", "Über Tidex"}
                                << QStringList{"&Ja", "&Nein"} << "Über Tidex"
                                << "Keine Flächen"
                                << "12.345";
        QTest::newRow("French") << "fr_FR"
                                << QStringList{"Fichier d’entrée", "Parcourir", "Sans en-tête", "Faces"}
                                << QStringList{"Options", "Effacer les noms de fichiers", "Aide",
                                               "À propos de Tidex"}
                                << QStringList{"&Oui", "&Non"} << "À propos de Tidex"
                                << "Aucune face" << QString("12\u202f345");
    }
    void theWindowSpeaksTheLanguage() {
        QFETCH(QString, locale);
        QFETCH(QStringList, captions);
        QFETCH(QStringList, menus);
        QFETCH(QStringList, buttons);
        QFETCH(QString, aboutTitle);
        QFETCH(QString, noFaces);
        QFETCH(QString, thousands);
        ConfigHome home;
        QVERIFY(installTranslations(QLocale(locale)));
        Form1 w;
        w.show();
        QCOMPARE((QStringList{part<QLabel>(w, "Label1")->text(), part<QPushButton>(w, "Command1")->text(),
                              part<QCheckBox>(w, "Check1")->text(), part<QLabel>(w, "Label3")->text()}),
                 captions);
        QCOMPARE((QStringList{menuTitle(w, "options"), actionText(w, "clear"), menuTitle(w, "help"),
                              actionText(w, "about")}),
                 menus);
        // The product's name and its button stay as they are.
        QCOMPARE(w.windowTitle(), QString("Tidex"));
        QCOMPARE(part<QPushButton>(w, "Command3")->text(), QString("Tidex it !"));

        // Cleaning a drawing onto itself asks in the language, with Qt's own buttons in it too.
        QTemporaryDir dir;
        const QString drawing = dir.filePath("in.dxf");
        writeFile(drawing, "0\r\nSECTION\r\n");
        part<QComboBox>(w, "Combo1")->setEditText(drawing);
        part<QComboBox>(w, "Combo2")->setEditText(drawing);
        ModalScript user;
        QStringList shown;
        user.then<QMessageBox>([&](QMessageBox* box) {
            shown << box->text().section('\n', 0, 0) << box->button(QMessageBox::Yes)->text()
                  << box->button(QMessageBox::No)->text();
            box->button(QMessageBox::No)->click();
        });
        part<QPushButton>(w, "Command3")->click();
        QVERIFY(user.done());
        QCOMPARE(shown.size(), 3);
        QVERIFY2(shown[0] != "File out is the drawing in File in: replace it with its cleaned version?",
                 qPrintable(shown[0]));
        QCOMPARE(shown.mid(1), buttons);

        Form2 about;
        QCOMPARE(about.windowTitle(), aboutTitle);
        DataListModel model;
        PreviewWindow preview(&model, PreviewWindow::Renderer::Painter);
        QTRY_COMPARE(preview.statusText(), noFaces);
        QCOMPARE(numbersLocale().toString(12345), thousands);
    }

    // The window's layout is drawn: every caption still has to fit its box in the longer languages.
    void theCaptionsFitTheirBoxes_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << "C";
        QTest::newRow("German") << "de_DE";
        QTest::newRow("French") << "fr_FR";
    }
    void theCaptionsFitTheirBoxes() {
        QFETCH(QString, locale);
        ConfigHome home;
        installTranslations(QLocale(locale));
        Form1 w;
        w.show();
        const QFontMetrics metrics(w.font());
        for (const QCheckBox* box : w.findChildren<QCheckBox*>()) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.rect = QRect(QPoint(), box->size());
            const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            QVERIFY2(metrics.horizontalAdvance(box->text()) <= room.width(), qPrintable(box->text()));
        }
        for (const QLabel* label : w.findChildren<QLabel*>())
            if (label->isVisible() && label->pixmap().isNull())
                QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(),
                         qPrintable(label->text()));
        for (const QPushButton* button : w.findChildren<QPushButton*>()) {
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            QVERIFY2(metrics.horizontalAdvance(button->text()) + margin <= button->width(),
                     qPrintable(button->text()));
        }
        for (const QGroupBox* frame : w.findChildren<QGroupBox*>())
            QVERIFY2(metrics.horizontalAdvance(frame->title()) + 16 <= frame->width(),
                     qPrintable(frame->title()));

        // The About window's text wraps within its fixed box, in the font the window gives it.
        Form2 about;
        about.setFont(w.font());
        about.show();
        for (const char* name : {"Label1", "Label2"}) {
            const QLabel* label = part<QLabel>(about, name);
            const int needed =
                label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            QVERIFY2(needed <= label->height(), qPrintable(label->text()));
        }
    }

    // English first, or a language Tidex does not speak, leaves everything in English, and so does
    // going back to English after another language.
    void otherwiseTheWindowStaysEnglish_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("C") << "C";
        QTest::newRow("British English") << "en_GB";
        QTest::newRow("Japanese") << "ja_JP";
    }
    void otherwiseTheWindowStaysEnglish() {
        QFETCH(QString, locale);
        ConfigHome home;
        QVERIFY(installTranslations(QLocale("de_DE")));
        QVERIFY(!installTranslations(QLocale(locale)));
        Form1 w;
        QCOMPARE(part<QLabel>(w, "Label1")->text(), QString("File in"));
        QCOMPARE(actionText(w, "clear"), QString("Clear filenames"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QString("&Yes"));
        QCOMPARE(numbersLocale().toString(12345), QString("12,345"));
    }
};

QTEST_MAIN(TranslationsTest)
#include "translations_test.moc"
