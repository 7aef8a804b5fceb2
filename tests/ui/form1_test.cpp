// SPDX-License-Identifier: MIT
#include "ui/form1.h"

#include <qpa/qwindowsysteminterface.h>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>
#include <QUrl>
#include <QtTest>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cleaning/clean_pass.h"
#include "settings/settings.h"
#include "tests/support/idle_pipe.h"
#include "tests/support/slow_drawing.h"
#include "tests/support/worked_example.h"
#include "tests/ui/ui_test_support.h"
#include "ui/cleaning_run.h"
#include "ui/layers_dialog.h"
#include "ui/list_box.h"
#include "ui/up_down.h"

using tidex::test::ConfigHome;
using tidex::test::cutCaptions;
using tidex::test::DesktopFont;
using tidex::test::IdlePipe;
using tidex::test::ModalScript;
using tidex::test::readFile;
using tidex::test::SlowDrawing;
using tidex::test::SocketFile;
using tidex::test::writeFile;

namespace {

const QByteArray kDefaultSettings = "0\r\n0\r\n0\r\n0\r\nc1\r\nEnd\r\nc2\r\n";

// A drawing as an exporter writes it, and what Strip Header, Remove lines 2 and the extra face
// keep of it.
QStringList qtLines(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) list << QString::fromStdString(line);
    return list;
}
const QStringList kDrawing = qtLines(tidex::test::kWorkedExample);
const QStringList kCleaned = qtLines(tidex::test::kWorkedExampleCleaned);

QByteArray crlf(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
    return bytes;
}

template <typename T>
T* part(const QWidget& window, const char* name) {
    T* found = window.findChild<T*>(name);
    if (!found) qFatal("no control named %s", name);
    return found;
}

QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
}

QStringList rows(const ListBox* view) {
    QStringList list;
    const QAbstractItemModel* model = view->model();
    for (int i = 0; i < model->rowCount(); ++i) list << model->index(i, 0).data().toString();
    return list;
}

// Desktop fonts a user may pick, and how much each grows the drawn layout; the platform's own font
// (0 points) grows it as its size is to the drawn 8 points, never below the drawn size.
const struct {
    const char* name;
    double points;
    double scale;
} kDesktopFonts[] = {
    {"the default font", 0, 0}, {"6 points", 6, 1},      {"8 points", 8, 1},
    {"10 points", 10, 1.25},    {"14 points", 14, 1.75},
};

double expectedScale(double scale) {
    return scale > 0 ? scale : std::max(1.0, QApplication::font().pointSizeF() / 8);
}

// A drawn length in pixels at the desktop's font.
int pixels(int drawn) {
    return qRound(drawn * expectedScale(0));
}

// A polyface mesh with a face record that names a missing vertex: its cleaning has a hint to show.
const QByteArray kMeshWithAHint =
    "  0\nSECTION\n  2\nENTITIES\n  0\nPOLYLINE\n 70\n64\n  0\nVERTEX\n 70\n192\n  0\nVERTEX\n"
    " 70\n192\n  0\nVERTEX\n 70\n192\n  0\nVERTEX\n 70\n128\n 71\n1\n 72\n2\n 73\n3\n  0\n"
    "VERTEX\n 70\n128\n 71\n1\n 72\n2\n 73\n9\n  0\nSEQEND\n  0\nENDSEC\n  0\nEOF\n";

// The progress dialog of a running cleaning, once it is on screen.
QProgressDialog* shownProgress(const Form1& w) {
    auto* dialog = w.findChild<QProgressDialog*>("progress");
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

// The contrast of two colours as the web's accessibility guidelines reckon it: 1 to 21.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStringList fromStd(const std::vector<std::string>& entries) {
    QStringList list;
    for (const std::string& e : entries) list << QString::fromStdString(e);
    return list;
}

// The named control that holds the keyboard focus (a combo box for its edit field).
QString focusName() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) return w->objectName();
    return {};
}

void type(const QString& text) {
    QTest::keyClicks(QApplication::focusWidget(), text);
}
void press(Qt::Key key) {
    QTest::keyClick(QApplication::focusWidget(), key);
}

void showAndActivate(Form1& window) {
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

int form2Count() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("Form2")) ++count;
    return count;
}

// Types a name into a file dialog's name box and presses its accept button.
void typeFileName(QFileDialog* dialog, const QString& name) {
    auto* box = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(box);
    dialog->selectFile(name);  // drops what the file list had selected
    box->setText(name);
    static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
}

QAction* menuItem(const Form1& window, const char* name) {
    return part<QAction>(window, name);
}

// The cleaning runs off the user-interface thread: wait until the window shows its result.
void waitForCleaning(const Form1& w) {
    QTRY_VERIFY_WITH_TIMEOUT(!w.isCleaning(), 20000);
}

// The window refuses a pipe as its input; a slow drawing comes through one, so the tests that
// need a cleaning held open let the window's run read pipes.
void readPipes(Form1& w) {
    w.findChild<CleaningRun*>()->setRegularFilesOnly(false);
}

// Clicks "Tidex it !" and waits for the result.
void clean(Form1& w) {
    part<QPushButton>(w, "Command3")->click();
    QVERIFY(w.isCleaning());
    waitForCleaning(w);
}

}  // namespace

class Form1Test : public QObject {
    Q_OBJECT

    std::unique_ptr<ConfigHome> home_;
    std::unique_ptr<QTemporaryDir> files_;

    QString file(const QString& name) const { return files_->filePath(name); }
    // Makes a cleaning possible: a drawing to read and a place to write.
    void pointAtDrawing(Form1& w, const QString& input = "in.dxf") {
        writeFile(file("in.dxf"), crlf(kDrawing));
        part<QComboBox>(w, "Combo1")->setEditText(file(input));
        part<QComboBox>(w, "Combo2")->setEditText(file("out.dxf"));
    }

  private slots:
    void init() {
        home_ = std::make_unique<ConfigHome>();
        files_ = std::make_unique<QTemporaryDir>();
        CommonDialog::setAnswerer({});
    }
    void cleanup() {
        CommonDialog::setAnswerer({});
        QTRY_COMPARE(form2Count(), 0);
        files_.reset();
        home_.reset();
    }

    void layoutFollowsTheTable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        const struct {
            const char* name;
            QRect twips;
        } table[] = {
            {"List1", {120, 2340, 5115, 2040}},   {"Frame2", {3480, 0, 1815, 1635}},
            {"Check4", {120, 1320, 1515, 195}},   {"Check3", {120, 1020, 1635, 255}},
            {"Text2", {120, 720, 375, 285}},      {"UpDown1", {480, 720, 240, 285}},
            {"Check2", {120, 480, 1335, 255}},    {"Check1", {120, 240, 1215, 255}},
            {"Label4", {780, 780, 495, 255}},     {"Frame1", {3480, 1680, 1815, 615}},
            {"Text1", {960, 240, 675, 285}},      {"Label3", {300, 240, 855, 255}},
            {"Command3", {180, 1500, 1335, 615}}, {"Command2", {2340, 900, 1095, 375}},
            {"Command1", {2340, 180, 1095, 375}}, {"Combo2", {180, 960, 2055, 315}},
            {"Combo1", {180, 240, 2055, 315}},    {"Image1", {1860, 1440, 1320, 780}},
            {"Label2", {180, 720, 1935, 375}},    {"Label1", {180, 0, 1935, 255}},
        };
        QTest::addColumn<double>("points");
        QTest::addColumn<double>("scale");
        for (const auto& font : kDesktopFonts)
            for (const auto& row : table)
                QTest::newRow(qPrintable(QString("%1, %2").arg(font.name, row.name)))
                    << row.name << row.twips << font.points << font.scale;
    }
    // Positions inside a frame count from the frame, at 15 twips to a pixel for the drawn 8-point
    // font; a larger desktop font moves every edge out by its ratio to that size, to the nearest pixel.
    void layoutFollowsTheTable() {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        QFETCH(double, points);
        QFETCH(double, scale);
        DesktopFont desktop(points);
        const double pixelsPerTwip = expectedScale(scale) / 15;
        const auto edge = [&](int at) { return qRound(at * pixelsPerTwip); };
        Form1 w;
        QWidget* control = w.findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(), QRect(QPoint(edge(twips.left()), edge(twips.top())),
                                            QPoint(edge(twips.left() + twips.width()) - 1,
                                                   edge(twips.top() + twips.height()) - 1)));
    }

    void windowScalesWithTheDesktopFont_data() {
        QTest::addColumn<double>("points");
        QTest::addColumn<double>("scale");
        for (const auto& font : kDesktopFonts) QTest::newRow(font.name) << font.points << font.scale;
    }
    // The whole window grows with the desktop's font, the hint line and the short form too, and its
    // text is the desktop's size: every caption still fits its box, narrowed if need be.
    void windowScalesWithTheDesktopFont() {
        QFETCH(double, points);
        QFETCH(double, scale);
        DesktopFont desktop(points);
        if (scale > 0) QCOMPARE(expectedScale(0), scale);
        Form1 w;
        showAndActivate(w);
        QCOMPARE(w.centralWidget()->size(), QSize(pixels(361), pixels(303)));
        QCOMPARE(w.height(), w.menuBar()->height() + pixels(303));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QCOMPARE(w.font().pointSizeF(), QApplication::font().pointSizeF());
        QCOMPARE(part<QCheckBox>(w, "Check1")->font().pointSizeF(), QApplication::font().pointSizeF());
        QCOMPARE(cutCaptions(w), QStringList());
        // "# Faces" lies under the count box that overlaps its right end.
        auto* faces = part<QLabel>(w, "Label3");
        QVERIFY(faces->x() + faces->fontMetrics().horizontalAdvance(faces->text()) <=
                part<QLineEdit>(w, "Text1")->x());

        writeFile(file("mesh.dxf"), kMeshWithAHint);
        part<QComboBox>(w, "Combo1")->setEditText(file("mesh.dxf"));
        part<QComboBox>(w, "Combo2")->setEditText(file("out.dxf"));
        part<QCheckBox>(w, "Check4")->setChecked(true);
        clean(w);
        auto* line = part<QLabel>(w, "Label5");
        auto* list = part<ListBox>(w, "List1");
        QVERIFY(line->isVisible());
        // Drawn heights: 303 and 154 with the list shown and hidden, 311 and 172 with the hint line.
        const struct {
            const char* item;
            int height;
        } steps[] = {{"show", 311}, {"hide", 172}, {"show", 311}};
        for (const auto& step : steps) {
            menuItem(w, step.item)->trigger();
            QTRY_COMPARE(w.centralWidget()->height(), pixels(step.height));
            QVERIFY(line->geometry().bottom() < w.centralWidget()->height());
            QCOMPARE(line->width(), list->width());
            QVERIFY(line->height() >= line->fontMetrics().height());
        }
        // Shown, the line is under the list; hidden, it covers what the taller window uncovers.
        menuItem(w, "show")->trigger();
        QVERIFY(line->y() > list->geometry().bottom());
        menuItem(w, "hide")->trigger();
        QCOMPARE(line->geometry().bottom(), w.centralWidget()->height() - 1);
        QVERIFY(line->y() <= list->y());

        part<QComboBox>(w, "Combo1")->setEditText(file("in.dxf"));
        writeFile(file("in.dxf"), crlf(kDrawing));
        clean(w);
        QVERIFY(line->isHidden());
        QTRY_COMPARE(w.centralWidget()->height(), pixels(154));
        menuItem(w, "show")->trigger();
        QTRY_COMPARE(w.centralWidget()->height(), pixels(303));
    }

    void aboutWindowScalesWithTheMainOne_data() { windowScalesWithTheDesktopFont_data(); }
    // The About window opened from the main one grows as it does, and takes its font, narrowed as
    // it may be: its text fits then.
    void aboutWindowScalesWithTheMainOne() {
        QFETCH(double, points);
        DesktopFont desktop(points);
        Form1 w;
        showAndActivate(w);
        menuItem(w, "about")->trigger();
        QTRY_VERIFY(w.aboutWindow() && w.aboutWindow()->isVisible());
        QCOMPARE(w.aboutWindow()->font(), w.font());
        QCOMPARE(w.aboutWindow()->size(), QSize(pixels(310), pixels(152)));
        QCOMPARE(cutCaptions(*w.aboutWindow()), QStringList());
        w.aboutWindow()->close();
    }

    void windowIsFixedWithoutMinimizeOrMaximize() {
        Form1 w;
        showAndActivate(w);
        QCOMPARE(w.centralWidget()->size(), QSize(pixels(361), pixels(303)));
        QCOMPARE(w.height(), w.menuBar()->height() + pixels(303));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(w.windowTitle(), QString("Tidex"));
        QVERIFY(!part<QPushButton>(w, "Command3")->autoDefault());
    }

    void firstStartKeepsTheDesignedValues() {
        Form1 w;
        showAndActivate(w);
        QVERIFY(QFile::exists(home_->settingsFile()));
        QVERIFY(!part<QCheckBox>(w, "Check1")->isChecked());
        QVERIFY(!part<QCheckBox>(w, "Check2")->isChecked());
        QVERIFY(part<QCheckBox>(w, "Check3")->isChecked());
        QVERIFY(part<QCheckBox>(w, "Check4")->isEnabled());
        QVERIFY(!part<QCheckBox>(w, "Check4")->isChecked());
        QCOMPARE(part<QLineEdit>(w, "Text2")->text(), QString("0"));
        QVERIFY(!part<QLineEdit>(w, "Text2")->isEnabled());
        QVERIFY(!part<UpDown>(w, "UpDown1")->isEnabled());
        QCOMPARE(part<QComboBox>(w, "Combo1")->count(), 0);
        QCOMPARE(part<QComboBox>(w, "Combo1")->currentText(), QString());
        QCOMPARE(part<QComboBox>(w, "Combo2")->count(), 0);
        QCOMPARE(part<QLineEdit>(w, "Text1")->text(), QString());
        QCOMPARE(focusName(), QString("Combo1"));
    }

    void startAppliesTheSettings_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("extra");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QStringList>("in");
        QTest::addColumn<QStringList>("out");
        QTest::newRow("the default file")
            << kDefaultSettings << false << false << false << "0" << QStringList{"c1"} << QStringList{"c2"};
        QTest::newRow("saved options") << QByteArray("1\r\n1\r\n7\r\n1\r\na\r\nb\r\nEND\r\nc\r\n") << true
                                       << true << true << "7" << QStringList{"a", "b"} << QStringList{"c"};
        QTest::newRow("empty histories") << QByteArray("0\r\n1\r\nx3\r\n0\r\nEND\r\n") << false << true
                                         << false << "x3" << QStringList{} << QStringList{};
    }
    // Loading "Remove lines" as checked enables the "# lines" box and its spinner, as a click would;
    // each file box shows the first entry of its history.
    void startAppliesTheSettings() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, strip);
        QFETCH(bool, remove);
        QFETCH(bool, extra);
        QFETCH(QString, lines);
        QFETCH(QStringList, in);
        QFETCH(QStringList, out);
        home_->writeSettings(settings);
        Form1 w;
        QCOMPARE(part<QCheckBox>(w, "Check1")->isChecked(), strip);
        QCOMPARE(part<QCheckBox>(w, "Check2")->isChecked(), remove);
        QCOMPARE(part<QCheckBox>(w, "Check3")->isChecked(), extra);
        QCOMPARE(part<QLineEdit>(w, "Text2")->text(), lines);
        QCOMPARE(part<QLineEdit>(w, "Text2")->isEnabled(), remove);
        QCOMPARE(part<UpDown>(w, "UpDown1")->isEnabled(), remove);
        QCOMPARE(items(part<QComboBox>(w, "Combo1")), in);
        QCOMPARE(items(part<QComboBox>(w, "Combo2")), out);
        QCOMPARE(part<QComboBox>(w, "Combo1")->currentText(), in.value(0));
        QCOMPARE(part<QComboBox>(w, "Combo2")->currentText(), out.value(0));
    }

    void damagedSettingsAreReportedAndTheWindowOpens_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<qint64>("size");  // the file's size, made sparse; 0: as written
        QTest::newRow("ends early") << QByteArray("1\r\n") << qint64(0);
        // Once too much for memory at every start.
        QTest::newRow("a gigabyte") << kDefaultSettings << (qint64(1) << 30);
    }
    void damagedSettingsAreReportedAndTheWindowOpens() {
        QFETCH(QByteArray, settings);
        QFETCH(qint64, size);
        home_->writeSettings(settings);
        if (size != 0) QVERIFY(QFile::resize(home_->settingsFile(), size));
        const tidex::LoadResult expected = tidex::loadSettings(home_->settingsFile().toStdString());
        QCOMPARE(int(expected.outcome), int(tidex::LoadResult::Outcome::Failed));
        ModalScript user;
        user.answerMessage();
        Form1 w;
        QCOMPARE(user.messages, QStringList{QString::fromStdString(expected.status.toString())});
        showAndActivate(w);
        QVERIFY(part<QCheckBox>(w, "Check3")->isChecked());
        QVERIFY(!part<QCheckBox>(w, "Check1")->isChecked());
        QCOMPARE(part<QComboBox>(w, "Combo1")->count(), 0);
    }

    // Closing gathers the options and both histories; an edit text that is not in its list stays out.
    void closeSavesTheSettings() {
        std::deque<QString> answers = {"/d/a.dxf", "/d/b.dxf"};
        CommonDialog::setAnswerer([&](CommonDialog::Kind) {
            const QString next = answers.front();
            answers.pop_front();
            return std::optional<QString>(next);
        });
        Form1 w;
        showAndActivate(w);
        QTest::mouseClick(part<QCheckBox>(w, "Check1"), Qt::LeftButton);
        QTest::mouseClick(part<QCheckBox>(w, "Check2"), Qt::LeftButton);
        QTest::mouseClick(part<QCheckBox>(w, "Check3"), Qt::LeftButton);
        QLineEdit* text2 = part<QLineEdit>(w, "Text2");
        text2->setFocus();
        text2->selectAll();
        type("x7");
        QTest::mouseClick(part<QPushButton>(w, "Command1"), Qt::LeftButton);
        QTest::mouseClick(part<QPushButton>(w, "Command2"), Qt::LeftButton);
        part<QComboBox>(w, "Combo1")->setEditText("typed only");
        QVERIFY(w.close());

        const tidex::LoadResult saved = tidex::loadSettings(home_->settingsFile().toStdString());
        QCOMPARE(int(saved.outcome), int(tidex::LoadResult::Outcome::Read));
        QCOMPARE(saved.record.stripHeader, 1);
        QCOMPARE(saved.record.removeLines, 1);
        QCOMPARE(saved.record.linesToRemove, std::string("x7"));
        QCOMPARE(saved.record.addExtraFace, 0);
        QCOMPARE(fromStd(saved.record.inputHistory), QStringList{"/d/a.dxf"});
        QCOMPARE(fromStd(saved.record.outputHistory), QStringList{"/d/b.dxf"});
    }

    // Two windows open at once: the one closed last keeps what the other added (newest first, each
    // once), and what it cleared itself does not come back.
    void twoWindowsKeepEachOthersHistory() {
        home_->writeSettings(kDefaultSettings);
        Form1 first, second;
        first.fileArgument("/d/first.dxf");
        first.fileArgument("/d/both.dxf");
        second.fileArgument("/d/second.dxf");
        second.fileArgument("/d/both.dxf");
        QVERIFY(first.close());
        QVERIFY(second.close());
        tidex::LoadResult saved = tidex::loadSettings(home_->settingsFile().toStdString());
        QCOMPARE(fromStd(saved.record.inputHistory),
                 (QStringList{"/d/first.dxf", "c1", "/d/second.dxf", "/d/both.dxf"}));
        QCOMPARE(fromStd(saved.record.outputHistory), QStringList{"c2"});

        Form1 third, fourth;
        third.fileArgument("/d/third.dxf");
        menuItem(fourth, "clear")->trigger();
        QVERIFY(third.close());
        QVERIFY(fourth.close());
        saved = tidex::loadSettings(home_->settingsFile().toStdString());
        QCOMPARE(fromStd(saved.record.inputHistory), QStringList{"/d/third.dxf"});
        QCOMPARE(fromStd(saved.record.outputHistory), QStringList());
    }

    // History entries are file names as the system has them: a name that is no UTF-8 is shown
    // escaped, opens the file it names and is saved back byte for byte; one holding a NUL never
    // opens the file its first part names.
    void historyKeepsTheBytesOfEveryName() {
        const std::string dir = files_->path().toStdString();
        const std::string latin = dir + "/\xff\xfe.dxf", withNul = dir + std::string("/a\0b.dxf", 8);
        // QTemporaryDir cannot name this file to remove it.
        struct RemovedAtTheEnd {
            std::string path;
            ~RemovedAtTheEnd() { std::remove(path.c_str()); }
        } removed{latin};
        {
            std::ofstream drawing(latin, std::ios::binary);
            drawing << crlf(kDrawing).toStdString();
        }
        writeFile(file("a"), crlf(kDrawing));
        const std::string settings = "1\r\n1\r\n2\r\n1\r\n" + latin + "\r\n" + withNul + "\r\nEND\r\n" +
                                     latin + "\r\n" + dir + "/out.dxf\r\n";
        home_->writeSettings(QByteArray::fromStdString(settings));
        {
            Form1 w;
            showAndActivate(w);
            auto* combo1 = part<QComboBox>(w, "Combo1");
            auto* combo2 = part<QComboBox>(w, "Combo2");
            const QString shownLatin = file("\\xff\\xfe.dxf");
            QCOMPARE(items(combo1), (QStringList{shownLatin, file("a\\x00b.dxf")}));
            QCOMPARE(combo1->currentText(), shownLatin);
            combo2->setCurrentIndex(1);
            QCOMPARE(combo2->currentText(), file("out.dxf"));

            clean(w);
            QCOMPARE(part<QLineEdit>(w, "Text1")->text(), QString("1"));
            QCOMPARE(readFile(file("out.dxf")), crlf(kCleaned) + "EOF\r\n");

            // Onto the non-UTF-8 name as output: the file of that name is replaced, once the user
            // has said yes to the question that names it as messages show it.
            combo2->setCurrentIndex(0);
            {
                ModalScript user;
                user.answerMessage(QMessageBox::Yes);
                clean(w);
                QCOMPARE(user.messages,
                         QStringList{
                             "File out is the drawing in File in: replace it with its cleaned version?\n\"" +
                             shownLatin + "\""});
            }
            std::ifstream replaced(latin, std::ios::binary);
            QCOMPARE(std::string(std::istreambuf_iterator<char>(replaced), {}),
                     (crlf(kCleaned) + "EOF\r\n").toStdString());

            QFile::remove(file("out.dxf"));
            combo2->setCurrentIndex(1);
            combo1->setCurrentIndex(1);
            ModalScript user;
            user.answerMessage();
            part<QPushButton>(w, "Command3")->click();
            QCOMPARE(user.messages,
                     QStringList{"\"" + file("a\\x00b.dxf") +
                                 "\": is no file name the system can open: it holds a NUL byte"});
            QVERIFY(!QFile::exists(file("out.dxf")));
            QVERIFY(w.close());
        }
        const tidex::LoadResult saved = tidex::loadSettings(home_->settingsFile().toStdString());
        QCOMPARE(int(saved.outcome), int(tidex::LoadResult::Outcome::Read));
        QVERIFY(saved.record.inputHistory == (std::vector<std::string>{latin, withNul}));
        QVERIFY(saved.record.outputHistory == (std::vector<std::string>{latin, dir + "/out.dxf"}));
    }

    void failedSaveIsReportedAndTheWindowCloses() {
        Form1 w;
        showAndActivate(w);
        // A folder where the settings file should be: nothing can replace it.
        QVERIFY(QFile::remove(home_->settingsFile()));
        QVERIFY(QDir().mkpath(home_->settingsFile()));
        tidex::Settings designed;
        designed.addExtraFace = 1;
        const tidex::Status expected = tidex::saveSettings(home_->settingsFile().toStdString(), designed);
        QVERIFY(!expected.ok());
        ModalScript user;
        user.answerMessage();
        w.close();
        QCOMPARE(user.messages, QStringList{QString::fromStdString(expected.toString())});
        QVERIFY(!w.isVisible());
    }

    void exitSavesNothing() {
        home_->writeSettings(kDefaultSettings);
        Form1 w;
        showAndActivate(w);
        QTest::mouseClick(part<QCheckBox>(w, "Check1"), Qt::LeftButton);
        menuItem(w, "clear")->trigger();
        menuItem(w, "about")->trigger();
        menuItem(w, "exit")->trigger();
        QVERIFY(!w.isVisible());
        QTRY_COMPARE(form2Count(), 0);
        QCOMPARE(home_->settingsBytes(), kDefaultSettings);
    }

    void clearEmptiesBothBoxesAndHistories() {
        home_->writeSettings("0\r\n0\r\n0\r\n0\r\nc1\r\nc3\r\nEnd\r\nc2\r\n");
        Form1 w;
        menuItem(w, "clear")->trigger();
        for (const char* name : {"Combo1", "Combo2"}) {
            QCOMPARE(part<QComboBox>(w, name)->count(), 0);
            QCOMPARE(part<QComboBox>(w, name)->currentText(), QString());
        }
        w.close();
        const tidex::LoadResult saved = tidex::loadSettings(home_->settingsFile().toStdString());
        QVERIFY(saved.record.inputHistory.empty());
        QVERIFY(saved.record.outputHistory.empty());
    }

    void tabOrder_data() {
        QTest::addColumn<bool>("removeLines");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("# lines disabled")
            << false << QStringList{"Combo1", "Combo2", "Command1", "Command2", "Command3", "Text1",
                                    "Check1", "Check2", "List1",    "Check3",   "Check4",   "Combo1"};
        QTest::newRow("# lines enabled")
            << true
            << QStringList{"Combo1", "Combo2",  "Command1", "Command2", "Command3", "Text1",  "Check1",
                           "Check2", "UpDown1", "Text2",    "List1",    "Check3",   "Check4", "Combo1"};
    }
    void tabOrder() {
        QFETCH(bool, removeLines);
        QFETCH(QStringList, order);
        Form1 w;
        part<QCheckBox>(w, "Check2")->setChecked(removeLines);
        showAndActivate(w);
        QStringList visited{focusName()};
        while (visited.size() < order.size()) {
            press(Qt::Key_Tab);
            visited << focusName();
        }
        QCOMPARE(visited, order);
    }

    void showAndHideData_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("height");
        QTest::newRow("hide") << QStringList{"hide"} << 154;
        QTest::newRow("hide twice") << QStringList{"hide", "hide"} << 154;
        QTest::newRow("hide, show") << QStringList{"hide", "show"} << 303;
        QTest::newRow("show twice") << QStringList{"show", "show"} << 303;
    }
    // The client area ends just above the data list when it is hidden; the list keeps its lines.
    void showAndHideData() {
        QFETCH(QStringList, items);
        QFETCH(int, height);
        Form1 w;
        showAndActivate(w);
        pointAtDrawing(w);
        clean(w);
        const QStringList before = rows(part<ListBox>(w, "List1"));
        QVERIFY(!before.isEmpty());
        for (const QString& item : items) menuItem(w, item.toLatin1().constData())->trigger();
        QTRY_COMPARE(w.centralWidget()->height(), pixels(height));
        QTRY_COMPARE(w.height(), w.menuBar()->height() + pixels(height));
        QCOMPARE(w.centralWidget()->width(), pixels(361));
        QCOMPARE(rows(part<ListBox>(w, "List1")), before);
        QCOMPARE(part<ListBox>(w, "List1")->visibleRegion().isEmpty(), height == 154);
    }

    void browse_data() {
        QTest::addColumn<QStringList>("clicks");  // "button:answer", an empty answer cancels
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("inText");
        QTest::addColumn<QStringList>("inItems");
        QTest::addColumn<QString>("outText");
        QTest::addColumn<QStringList>("outItems");
        QTest::newRow("input chosen") << QStringList{"Command1:/d/a.dxf"} << QStringList{"open"} << "/d/a.dxf"
                                      << QStringList{"c1", "/d/a.dxf"} << "typed out" << QStringList{"c2"};
        QTest::newRow("input cancelled") << QStringList{"Command1:"} << QStringList{"open"} << "typed in"
                                         << QStringList{"c1"} << "typed out" << QStringList{"c2"};
        QTest::newRow("same input twice")
            << QStringList{"Command1:/d/a.dxf", "Command1:/d/a.dxf"} << QStringList{"open", "open"}
            << "/d/a.dxf" << QStringList{"c1", "/d/a.dxf", "/d/a.dxf"} << "typed out" << QStringList{"c2"};
        QTest::newRow("output named in a save dialog")
            << QStringList{"Command2:/d/new.dxf"} << QStringList{"save"} << "typed in" << QStringList{"c1"}
            << "/d/new.dxf" << QStringList{"c2", "/d/new.dxf"};
        // Once the input's name went into "File out" here, and the next cleaning overwrote the input.
        QTest::newRow("input chosen, output cancelled")
            << QStringList{"Command1:/d/a.dxf", "Command2:"} << QStringList{"open", "save"} << "/d/a.dxf"
            << QStringList{"c1", "/d/a.dxf"} << "typed out" << QStringList{"c2"};
    }
    void browse() {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, asked);
        home_->writeSettings(kDefaultSettings);
        Form1 w;
        showAndActivate(w);
        part<QComboBox>(w, "Combo1")->setEditText("typed in");
        part<QComboBox>(w, "Combo2")->setEditText("typed out");
        QStringList kinds;
        QString answer;
        CommonDialog::setAnswerer([&](CommonDialog::Kind kind) -> std::optional<QString> {
            kinds << (kind == CommonDialog::Kind::Open ? "open" : "save");
            if (answer.isEmpty()) return std::nullopt;
            return answer;
        });
        for (const QString& click : clicks) {
            answer = click.section(':', 1);
            QTest::mouseClick(part<QPushButton>(w, click.section(':', 0, 0).toLatin1().constData()),
                              Qt::LeftButton);
        }
        QCOMPARE(kinds, asked);
        QTEST(part<QComboBox>(w, "Combo1")->currentText(), "inText");
        QTEST(items(part<QComboBox>(w, "Combo1")), "inItems");
        QTEST(part<QComboBox>(w, "Combo2")->currentText(), "outText");
        QTEST(items(part<QComboBox>(w, "Combo2")), "outItems");
    }

    void dialogsOfferDrawingsAndStartAtTheEntry_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("entry");   // in the box, under the test's folder; "-" for an empty box
        QTest::addColumn<QString>("folder");  // where the dialog starts, under the test's folder
        QTest::newRow("open, a file") << "Command1"
                                      << "sub/a.dxf"
                                      << "sub";
        QTest::newRow("open, a file not made yet") << "Command1"
                                                   << "sub/new/b.dxf"
                                                   << "sub";
        QTest::newRow("save, a folder") << "Command2"
                                        << "sub"
                                        << "sub";
        QTest::newRow("save, a file") << "Command2"
                                      << "sub/out.dxf"
                                      << "sub";
    }
    // The real dialogs: DXF drawings first, then every file; the input's opens existing files
    // only, the output's adds ".dxf" to a bare name; a cancel changes nothing.
    void dialogsOfferDrawingsAndStartAtTheEntry() {
        QFETCH(QString, button);
        QFETCH(QString, entry);
        QFETCH(QString, folder);
        QVERIFY(QDir(files_->path()).mkpath("sub"));
        writeFile(file("sub/a.dxf"), "0\r\nEOF\r\n");
        Form1 w;
        showAndActivate(w);
        const bool open = button == "Command1";
        QComboBox* box = part<QComboBox>(w, open ? "Combo1" : "Combo2");
        box->setEditText(file(entry));
        QStringList filters;
        QString selected, suffix, directory;
        int acceptMode = -1, fileMode = -1;
        ModalScript user;
        user.then<QFileDialog>([&](QFileDialog* dialog) {
            filters = dialog->nameFilters();
            selected = dialog->selectedNameFilter();
            suffix = dialog->defaultSuffix();
            directory = dialog->directory().absolutePath();
            acceptMode = dialog->acceptMode();
            fileMode = dialog->fileMode();
            dialog->reject();
        });
        part<QPushButton>(w, button.toLatin1().constData())->click();
        QVERIFY(user.done());
        QCOMPARE(filters, (QStringList{"DXF drawings (*.dxf *.DXF)", "All Files (*)"}));
        QCOMPARE(selected, filters.value(0));
        QCOMPARE(directory, QDir(file(folder)).absolutePath());
        QCOMPARE(acceptMode, int(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave));
        QCOMPARE(fileMode, int(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
        QCOMPARE(suffix, open ? QString() : QString("dxf"));
        QCOMPARE(box->currentText(), file(entry));
        QCOMPARE(box->count(), 0);
    }

    // The output's dialog names a file that does not exist yet, adds ".dxf" to a bare name, and
    // asks before replacing one.
    void outputDialogNamesNewFilesAndAsksBeforeReplacing() {
        Form1 w;
        showAndActivate(w);
        writeFile(file("old.dxf"), "keep me");
        const QString fresh = file("fresh.dxf");
        ModalScript user;
        user.then<QFileDialog>([&](QFileDialog* dialog) {
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
            typeFileName(dialog, file("old.dxf"));  // as the dialog's own button does
        });
        user.answerMessage(QMessageBox::No);
        // A bare name gets the drawing suffix.
        user.then<QFileDialog>([&](QFileDialog* dialog) { typeFileName(dialog, file("fresh")); });
        part<QPushButton>(w, "Command2")->click();
        QVERIFY(user.done());
        QCOMPARE(user.messages.size(), 1);
        QVERIFY2(user.messages.front().contains("old.dxf"), qPrintable(user.messages.front()));
        QCOMPARE(part<QComboBox>(w, "Combo2")->currentText(), fresh);
        QCOMPARE(items(part<QComboBox>(w, "Combo2")), QStringList{fresh});
        QVERIFY(!QFile::exists(fresh));
        QCOMPARE(readFile(file("old.dxf")), QByteArray("keep me"));
    }

    void enterInAFileBoxAddsNothing() {
        Form1 w;
        showAndActivate(w);
        type("typed.dxf");
        press(Qt::Key_Return);
        QCOMPARE(focusName(), QString("Combo1"));
        QCOMPARE(part<QComboBox>(w, "Combo1")->count(), 0);
        QCOMPARE(part<QComboBox>(w, "Combo1")->currentText(), QString("typed.dxf"));
    }

    void removeLinesSwitchesTheLinesBox() {
        Form1 w;
        showAndActivate(w);
        auto* check2 = part<QCheckBox>(w, "Check2");
        QTest::mouseClick(check2, Qt::LeftButton);
        QVERIFY(part<QLineEdit>(w, "Text2")->isEnabled());
        QVERIFY(part<UpDown>(w, "UpDown1")->isEnabled());
        QTest::mouseClick(check2, Qt::LeftButton);
        QVERIFY(!part<QLineEdit>(w, "Text2")->isEnabled());
        QVERIFY(!part<UpDown>(w, "UpDown1")->isEnabled());
    }

    // The spinner steps from what the box holds and keeps the box as its buddy.
    void spinnerStepsTheLinesBox() {
        Form1 w;
        showAndActivate(w);
        QTest::mouseClick(part<QCheckBox>(w, "Check2"), Qt::LeftButton);
        auto* text2 = part<QLineEdit>(w, "Text2");
        auto* spinner = part<UpDown>(w, "UpDown1");
        text2->setText("4");
        QTest::mouseClick(spinner->findChild<QWidget*>("up"), Qt::LeftButton);
        QCOMPARE(text2->text(), QString("5"));
        QTest::mouseClick(spinner->findChild<QWidget*>("down"), Qt::LeftButton);
        QTest::mouseClick(spinner->findChild<QWidget*>("down"), Qt::LeftButton);
        QCOMPARE(text2->text(), QString("3"));
        QCOMPARE(spinner->buddy(), text2);
    }

    void failedCleaning_data() {
        QTest::addColumn<QByteArray>("drawing");  // empty: no file at all
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("faces");  // the face count afterwards
        QTest::newRow("missing input") << QByteArray() << "2"
                                       << "1";
        QTest::newRow("input ends inside ENTITIES") << crlf(kDrawing.mid(0, 20)) << "2"
                                                    << "";
        QTest::newRow("# lines not a number") << crlf(kDrawing) << "two"
                                              << "";
    }
    // One message with the core's words; the list and face count show how far the pass came, and
    // the window goes on working.
    void failedCleaning() {
        QFETCH(QByteArray, drawing);
        QFETCH(QString, lines);
        QFETCH(QString, faces);
        const QString bad = file("bad.dxf");
        if (!drawing.isEmpty()) writeFile(bad, drawing);

        writeFile(file("in.dxf"), crlf(kDrawing));
        tidex::CleanOptions options{
            .stripHeader = true, .removeLines = true, .linesToRemove = "2", .addExtraFace = true};
        tidex::DataList expectedList;
        QVERIFY(tidex::runPass(options, file("in.dxf").toStdString(), file("out.dxf").toStdString(),
                               &expectedList)
                    .status.ok());
        options.linesToRemove = lines.toStdString();
        const tidex::Status expected =
            tidex::runPass(options, bad.toStdString(), file("out.dxf").toStdString(), &expectedList).status;
        QVERIFY(!expected.ok());
        QStringList expectedRows;
        for (std::size_t i = 0; i < expectedList.size(); ++i)
            expectedRows << QString::fromStdString(std::string(expectedList.at(i)));

        Form1 w;
        showAndActivate(w);
        QTest::mouseClick(part<QCheckBox>(w, "Check1"), Qt::LeftButton);
        QTest::mouseClick(part<QCheckBox>(w, "Check2"), Qt::LeftButton);
        part<QLineEdit>(w, "Text2")->setText("2");
        pointAtDrawing(w);
        clean(w);
        QCOMPARE(part<QLineEdit>(w, "Text1")->text(), QString("1"));

        part<QLineEdit>(w, "Text2")->setText(lines);
        part<QComboBox>(w, "Combo1")->setEditText(bad);
        ModalScript user;
        user.answerMessage();
        clean(w);
        QCOMPARE(user.messages, QStringList{QString::fromStdString(expected.toString())});
        QCOMPARE(user.busyCursorAtMessage, std::vector<bool>{false});
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(part<QLineEdit>(w, "Text1")->text(), faces);
        QCOMPARE(rows(part<ListBox>(w, "List1")), expectedRows);

        QVERIFY(w.isVisible());
        part<QLineEdit>(w, "Text2")->setText("2");
        part<QComboBox>(w, "Combo1")->setEditText(file("in.dxf"));
        clean(w);
        QCOMPARE(rows(part<ListBox>(w, "List1")), kCleaned);
    }

    // Type the input, Tab, the output, Tab three times and Space: the drawing is cleaned; closing
    // keeps the options for the next start.
    void typeTabAndSpaceCleansAndTheNextStartShowsTheOptions() {
        writeFile(file("in.dxf"), crlf(kDrawing));
        {
            Form1 w;
            showAndActivate(w);
            QTest::mouseClick(part<QCheckBox>(w, "Check1"), Qt::LeftButton);
            QTest::mouseClick(part<QCheckBox>(w, "Check2"), Qt::LeftButton);
            QWidget* up = part<UpDown>(w, "UpDown1")->findChild<QWidget*>("up");
            QTest::mouseClick(up, Qt::LeftButton);
            QTest::mouseClick(up, Qt::LeftButton);
            QTest::mouseClick(part<QComboBox>(w, "Combo1")->lineEdit(), Qt::LeftButton);
            QCOMPARE(focusName(), QString("Combo1"));
            type(file("in.dxf"));
            press(Qt::Key_Tab);
            type(file("out.dxf"));
            press(Qt::Key_Tab);
            press(Qt::Key_Tab);
            press(Qt::Key_Tab);
            QCOMPARE(focusName(), QString("Command3"));
            press(Qt::Key_Space);
            QVERIFY(w.isCleaning());
            waitForCleaning(w);

            QCOMPARE(part<QLineEdit>(w, "Text1")->text(), QString("1"));
            QCOMPARE(rows(part<ListBox>(w, "List1")), kCleaned);
            QCOMPARE(readFile(file("out.dxf")), crlf(kCleaned) + "EOF\r\n");
            QVERIFY(w.close());
        }
        Form1 next;
        QVERIFY(part<QCheckBox>(next, "Check1")->isChecked());
        QVERIFY(part<QCheckBox>(next, "Check2")->isChecked());
        QVERIFY(part<QCheckBox>(next, "Check3")->isChecked());
        QCOMPARE(part<QLineEdit>(next, "Text2")->text(), QString("2"));
        QVERIFY(part<QLineEdit>(next, "Text2")->isEnabled());
    }

    // While a drawing arrives slowly the window keeps answering; after half a second a progress
    // dialog names the input; the result is shown as a quick cleaning shows it.
    void cleaningInProgressShowsItsProgress() {
        Form1 w;
        showAndActivate(w);
        pointAtDrawing(w);
        SlowDrawing slow(file("slow.dxf").toStdString());
        readPipes(w);
        part<QComboBox>(w, "Combo1")->setEditText(file("slow.dxf"));
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        QElapsedTimer clock;
        clock.start();
        part<QPushButton>(w, "Command3")->click();
        QVERIFY(w.isCleaning());
        QVERIFY(!shownProgress(w));
        QVERIFY(QApplication::overrideCursor());
        menuItem(w, "hide")->trigger();
        QTRY_COMPARE(w.centralWidget()->height(), pixels(154));
        menuItem(w, "show")->trigger();

        QTRY_VERIFY(shownProgress(w));
        QVERIFY(clock.elapsed() >= 500);
        QProgressDialog* dialog = shownProgress(w);
        QVERIFY(dialog->labelText().contains("slow.dxf"));
        // The controls are out of use while the dialog shows, as under a modal one; the window
        // itself still takes a close request, which a modal dialog would keep from it.
        QCOMPARE(dialog->windowModality(), Qt::NonModal);
        QVERIFY(!part<QPushButton>(w, "Command3")->isEnabled());
        QVERIFY(!w.menuBar()->isEnabled());
        QVERIFY(w.isCleaning());
        QTRY_VERIFY(slow.faces() > 100);
        slow.finish();
        waitForCleaning(w);
        QVERIFY(!shownProgress(w));
        QVERIFY(part<QPushButton>(w, "Command3")->isEnabled());
        QVERIFY(w.menuBar()->isEnabled());
        QTRY_COMPARE(w.focusWidget(), focused);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(part<QLineEdit>(w, "Text1")->text(), QString::number(slow.faces()));
        // Each face keeps its 3DFACE line and four pairs; the extra face and the end come after.
        QCOMPARE(rows(part<ListBox>(w, "List1")).size(), 4 + slow.faces() * 10 + 2 + 4);
        QVERIFY(readFile(file("out.dxf")).endsWith("0\r\nENDSEC\r\n0\r\nEOF\r\nEOF\r\n"));
    }

    void cleaningOntoTheInputAsksFirst_data() {
        QTest::addColumn<QString>("output");  // how "File out" names in.dxf
        QTest::newRow("the same name") << "in.dxf";
        QTest::newRow("another path") << "sub/../in.dxf";
        QTest::newRow("a hard link") << "hard.dxf";
        QTest::newRow("a symbolic link") << "link.dxf";
    }
    // The result would be the drawing's ENTITIES alone: the window asks, No being the default; No
    // starts nothing and leaves the drawing, the list and the face count as they were, Yes cleans.
    void cleaningOntoTheInputAsksFirst() {
        QFETCH(QString, output);
        Form1 w;
        showAndActivate(w);
        pointAtDrawing(w);
        QVERIFY(QDir().mkpath(file("sub")));
        std::filesystem::create_hard_link(file("in.dxf").toStdString(), file("hard.dxf").toStdString());
        std::filesystem::create_symlink("in.dxf", file("link.dxf").toStdString());
        clean(w);  // onto out.dxf, another file: no question
        const QByteArray drawing = readFile(file("in.dxf")), cleaned = readFile(file("out.dxf"));
        QVERIFY(drawing != cleaned);
        const QStringList before = rows(part<ListBox>(w, "List1"));
        QCOMPARE(part<QLineEdit>(w, "Text1")->text(), QString("1"));
        const QStringList entries =
            QDir(files_->path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
        part<QComboBox>(w, "Combo2")->setEditText(file(output));
        const QString question =
            "File out is the drawing in File in: replace it with its cleaned version?\n" + file("in.dxf");

        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            ModalScript user;
            bool noIsDefault = false;
            user.then<QMessageBox>([&](QMessageBox* box) {
                user.messages.push_back(box->text());
                noIsDefault = box->defaultButton() == box->button(QMessageBox::No) &&
                              box->icon() == QMessageBox::Question;
                box->button(answer)->click();
            });
            part<QPushButton>(w, "Command3")->click();
            QVERIFY(user.done());
            QCOMPARE(user.messages, QStringList{question});
            QVERIFY(noIsDefault);
            if (answer == QMessageBox::No) {
                QVERIFY(!w.isCleaning());
                QVERIFY(!QApplication::overrideCursor());
                QCOMPARE(readFile(file("in.dxf")), drawing);
                QCOMPARE(rows(part<ListBox>(w, "List1")), before);
                QCOMPARE(part<QLineEdit>(w, "Text1")->text(), QString("1"));
            } else {
                QVERIFY(w.isCleaning());
                waitForCleaning(w);
                QCOMPARE(readFile(file(output)), cleaned);
                QCOMPARE(part<QLineEdit>(w, "Text1")->text(), QString("1"));
            }
            QCOMPARE(QDir(files_->path())
                         .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
                     entries);
        }
        QVERIFY(QFileInfo(file("link.dxf")).isSymLink());
    }

    void cancelLeavesEverythingAsItWas_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }
    // Cancel (or Escape) stops the cleaning: no message, the old output byte for byte, no
    // temporary file, and the list and face count of the cleaning before.
    void cancelLeavesEverythingAsItWas() {
        QFETCH(bool, escape);
        Form1 w;
        showAndActivate(w);
        pointAtDrawing(w);
        clean(w);
        const QByteArray output = readFile(file("out.dxf"));
        const QStringList before = rows(part<ListBox>(w, "List1"));
        QCOMPARE(part<QLineEdit>(w, "Text1")->text(), QString("1"));

        SlowDrawing slow(file("slow.dxf").toStdString());

        readPipes(w);
        part<QComboBox>(w, "Combo1")->setEditText(file("slow.dxf"));
        part<QPushButton>(w, "Command3")->click();
        QTRY_VERIFY(shownProgress(w));
        QTRY_VERIFY(slow.faces() > 0);
        ModalScript user;
        user.answerMessage();
        if (escape)
            QTest::keyClick(shownProgress(w), Qt::Key_Escape);
        else
            QTest::mouseClick(shownProgress(w)->findChild<QPushButton*>(), Qt::LeftButton);
        waitForCleaning(w);
        QTRY_VERIFY(slow.ended());
        QVERIFY(user.messages.isEmpty());
        QVERIFY(!shownProgress(w));
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(readFile(file("out.dxf")), output);
        QCOMPARE(QDir(files_->path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
                 (QStringList{"in.dxf", "out.dxf", "slow.dxf"}));
        QCOMPARE(part<QLineEdit>(w, "Text1")->text(), QString("1"));
        QCOMPARE(rows(part<ListBox>(w, "List1")), before);
    }

    void closingDuringACleaningCancelsIt_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("saved");
        QTest::newRow("close box") << "close" << true;
        QTest::newRow("Exit") << "exit" << false;
    }
    // The cleaning stops, its output is left alone, and the window closes as it always does.
    void closingDuringACleaningCancelsIt() {
        QFETCH(QString, how);
        QFETCH(bool, saved);
        home_->writeSettings(kDefaultSettings);
        Form1 w;
        showAndActivate(w);
        QTest::mouseClick(part<QCheckBox>(w, "Check1"), Qt::LeftButton);
        writeFile(file("out.dxf"), "old output");
        SlowDrawing slow(file("slow.dxf").toStdString());
        readPipes(w);
        part<QComboBox>(w, "Combo1")->setEditText(file("slow.dxf"));
        part<QComboBox>(w, "Combo2")->setEditText(file("out.dxf"));
        part<QPushButton>(w, "Command3")->click();
        QTRY_VERIFY(slow.faces() > 0);
        if (how == "close")
            w.close();
        else
            menuItem(w, "exit")->trigger();
        QVERIFY(!w.isVisible());
        QVERIFY(!w.isCleaning());
        QVERIFY(!QApplication::overrideCursor());
        QTRY_VERIFY(slow.ended());
        QCOMPARE(readFile(file("out.dxf")), QByteArray("old output"));
        QCOMPARE(QDir(files_->path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
                 (QStringList{"out.dxf", "slow.dxf"}));
        const tidex::LoadResult after = tidex::loadSettings(home_->settingsFile().toStdString());
        QCOMPARE(after.record.stripHeader, saved ? 1 : 0);
    }

    // A click while a cleaning runs starts no second one (once the progress shows, the dialog
    // keeps clicks away from the window anyway).
    void secondClickWhileCleaningIsIgnored() {
        Form1 w;
        showAndActivate(w);
        pointAtDrawing(w);
        SlowDrawing slow(file("slow.dxf").toStdString());
        readPipes(w);
        part<QComboBox>(w, "Combo1")->setEditText(file("slow.dxf"));
        QSignalSpy finished(&w, &Form1::cleaningFinished);
        auto* command3 = part<QPushButton>(w, "Command3");
        command3->click();
        QTRY_VERIFY(slow.faces() > 0);
        part<QComboBox>(w, "Combo1")->setEditText(file("in.dxf"));
        command3->click();
        slow.finish();
        waitForCleaning(w);
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(part<QLineEdit>(w, "Text1")->text(), QString::number(slow.faces()));
        QVERIFY(!w.isCleaning());
    }

    // The close box as the window manager works it, while the progress dialog is up: the request
    // goes to the main window, which the dialog must not swallow. The cleaning stops, its output
    // is left alone, the settings are saved and the window goes.
    void closeRequestWhileTheProgressShowsCancelsAndCloses() {
        home_->writeSettings(kDefaultSettings);
        Form1 w;
        showAndActivate(w);
        QTest::mouseClick(part<QCheckBox>(w, "Check1"), Qt::LeftButton);
        writeFile(file("out.dxf"), "old output");
        SlowDrawing slow(file("slow.dxf").toStdString());
        readPipes(w);
        part<QComboBox>(w, "Combo1")->setEditText(file("slow.dxf"));
        part<QComboBox>(w, "Combo2")->setEditText(file("out.dxf"));
        part<QPushButton>(w, "Command3")->click();
        QTRY_VERIFY(shownProgress(w));
        QTRY_VERIFY(slow.faces() > 0);
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
            w.windowHandle());
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);
        QVERIFY(!w.isCleaning());
        QVERIFY(!shownProgress(w));
        QVERIFY(!QApplication::overrideCursor());
        QTRY_VERIFY(slow.ended());
        QCOMPARE(readFile(file("out.dxf")), QByteArray("old output"));
        QCOMPARE(QDir(files_->path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
                 (QStringList{"out.dxf", "slow.dxf"}));
        QCOMPARE(tidex::loadSettings(home_->settingsFile().toStdString()).record.stripHeader, 1);
    }

    void inputThatIsNoFileIsRefusedAtOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("pipe nobody writes to") << "pipe"
                                               << ": is a pipe, not a file";
        QTest::newRow("socket") << "socket"
                                << ": is a socket, not a file";
        QTest::newRow("device") << "device"
                                << ": is a device, not a file";
    }
    // What is not a regular file is refused with one message before the cleaning starts, and the
    // window can clean again at once; a pipe no longer holds the window until someone writes to it.
    void inputThatIsNoFileIsRefusedAtOnce() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Form1 w;
        showAndActivate(w);
        pointAtDrawing(w);
        writeFile(file("out.dxf"), "old output");
        QString input = "/dev/null";
        std::unique_ptr<IdlePipe> pipe;
        std::unique_ptr<SocketFile> socket;
        if (kind == "pipe") {
            input = file("idle.dxf");
            pipe = std::make_unique<IdlePipe>(input.toStdString());
        } else if (kind == "socket") {
            input = file("socket.dxf");
            socket = std::make_unique<SocketFile>(input.toStdString());
        }
        part<QComboBox>(w, "Combo1")->setEditText(input);
        ModalScript user;
        user.answerMessage();
        part<QPushButton>(w, "Command3")->click();
        QTRY_VERIFY_WITH_TIMEOUT(user.done(), 5000);
        QCOMPARE(user.messages, QStringList{input + message});
        waitForCleaning(w);
        QCOMPARE(readFile(file("out.dxf")), QByteArray("old output"));

        part<QComboBox>(w, "Combo1")->setEditText(file("in.dxf"));
        clean(w);
        QVERIFY(readFile(file("out.dxf")) != QByteArray("old output"));
        QCOMPARE(part<QLineEdit>(w, "Text1")->text(), QString("1"));
    }

    void settingsFileThatIsAPipeLetsTheWindowOpen_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("tx.ini") << "tx.ini";
        QTest::newRow("tx2.ini") << "tx2.ini";
    }
    // A pipe in a settings file's place is read as no settings file is: the window opens, says what
    // is wrong with tx.ini (tx2.ini's state is just off), and leaves the pipe where it is.
    void settingsFileThatIsAPipeLetsTheWindowOpen() {
        QFETCH(QString, name);
        home_->writeSettings("1\r\n0\r\n0\r\n1\r\nmine.dxf\r\nEND\r\nout.dxf\r\n");
        const QString path = QFileInfo(home_->settingsFile()).dir().filePath(name);
        if (name == "tx.ini") QFile::remove(path);
        IdlePipe pipe(path.toStdString());
        ModalScript user;
        if (name == "tx.ini") user.answerMessage();
        {
            Form1 w;
            showAndActivate(w);
            QVERIFY(user.done());
            QCOMPARE(part<QCheckBox>(w, "Check4")->isChecked(), false);
            if (name == "tx.ini") {
                QCOMPARE(user.messages, QStringList{path + ": is a pipe, not a file"});
                QCOMPARE(part<QCheckBox>(w, "Check1")->isChecked(), false);
            } else {
                QVERIFY(user.messages.isEmpty());
                QCOMPARE(part<QCheckBox>(w, "Check1")->isChecked(), true);
                QCOMPARE(part<QComboBox>(w, "Combo1")->currentText(), QString("mine.dxf"));
            }
            QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
        }
        QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
    }

    // `tidex FILE`: the file fills "File in" as a dropped one does, "File out" proposes its cleaned
    // version beside it without adding to the history, and nothing is cleaned yet.
    void fileArgumentFillsFileIn() {
        home_->writeSettings(kDefaultSettings);
        Form1 w;
        w.fileArgument("/d/from the file manager.dxf");
        QCOMPARE(part<QComboBox>(w, "Combo1")->currentText(), QString("/d/from the file manager.dxf"));
        QCOMPARE(items(part<QComboBox>(w, "Combo1")), (QStringList{"c1", "/d/from the file manager.dxf"}));
        QCOMPARE(part<QComboBox>(w, "Combo2")->currentText(), QString("/d/from the file manager-clean.dxf"));
        QCOMPARE(items(part<QComboBox>(w, "Combo2")), QStringList{"c2"});
        QVERIFY(!w.isCleaning());
        QCOMPARE(part<QLineEdit>(w, "Text1")->text(), QString());
    }

    void saveAsProposesTheCleanedName_data() {
        QTest::addColumn<QString>("input");   // in the box, under the test's folder
        QTest::addColumn<QString>("output");  // already in "File out"; empty for none
        QTest::addColumn<QString>("folder");  // where the dialog starts, under the test's folder
        QTest::addColumn<QString>("proposal");
        QTest::newRow("empty File out") << "sub/wuson.dxf"
                                        << ""
                                        << "sub"
                                        << "wuson-clean.dxf";
        QTest::newRow("dotted name") << "sub/a.b.DXF"
                                     << ""
                                     << "sub"
                                     << "a.b-clean.dxf";
        QTest::newRow("File out named") << "sub/wuson.dxf"
                                        << "out/x.dxf"
                                        << "out"
                                        << "";
    }
    // Save As with no output named starts beside the input and offers its cleaned name; with one
    // named, it starts where that one is and offers nothing.
    void saveAsProposesTheCleanedName() {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QString, folder);
        QFETCH(QString, proposal);
        QDir(files_->path()).mkpath("sub");
        QDir(files_->path()).mkpath("out");
        QString seenFolder, seenName;
        CommonDialog::setSeeingAnswerer([&](CommonDialog::Kind, const CommonDialog& dialog) {
            seenFolder = dialog.InitDir();
            seenName = dialog.ProposedName();
            return std::optional<QString>();
        });
        Form1 w;
        part<QComboBox>(w, "Combo1")->setEditText(file(input));
        part<QComboBox>(w, "Combo2")->setEditText(output.isEmpty() ? QString() : file(output));
        part<QPushButton>(w, "Command2")->click();
        QCOMPARE(seenFolder, file(folder));
        QCOMPARE(seenName, proposal);
        QCOMPARE(part<QComboBox>(w, "Combo2")->count(), 0);
    }

    // An empty "File out" is said before anything is read, and nothing runs.
    void emptyFileOutIsSaidFirst() {
        ModalScript user;
        user.answerMessage();
        Form1 w;
        showAndActivate(w);
        pointAtDrawing(w);
        part<QComboBox>(w, "Combo2")->clearEditText();
        part<QPushButton>(w, "Command3")->click();
        QTRY_VERIFY(user.done());
        QVERIFY(!w.isCleaning());
        QCOMPARE(user.messages.size(), 1);
        QVERIFY(user.messages.front().startsWith("No file is named in File out"));
        QCOMPARE(part<ListBox>(w, "List1")->model()->rowCount(), 0);
    }

    void accessibleNames_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        const struct {
            const char* control;
            const char* name;
            QAccessible::Role role;
        } table[] = {
            {"Combo1", "File in", QAccessible::ComboBox},
            {"Combo2", "File out", QAccessible::ComboBox},
            {"Command1", "Browse for File in", QAccessible::Button},
            {"Command2", "Browse for File out", QAccessible::Button},
            {"Command3", "Tidex it !", QAccessible::Button},
            {"Check1", "Strip Header", QAccessible::CheckBox},
            {"Check2", "Remove lines", QAccessible::CheckBox},
            {"Text2", "# lines", QAccessible::EditableText},
            {"UpDown1", "# lines", QAccessible::SpinBox},
            {"Check3", "Add xtra 3DFACE", QAccessible::CheckBox},
            {"Check4", "Super Clean", QAccessible::CheckBox},
            {"Text1", "# Faces", QAccessible::EditableText},
            {"List1", "Data", QAccessible::List},
            {"Image1", "About Tidex", QAccessible::Graphic},
        };
        for (const auto& row : table) QTest::newRow(row.control) << row.control << row.name << int(row.role);
    }
    // What a screen reader says for each control that takes the focus: its caption, or the
    // caption beside it, never the frame's; and what kind of control it is.
    void accessibleNames() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(int, role);
        Form1 w;
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(w.findChild<QWidget*>(control));
        QVERIFY(access);
        QCOMPARE(access->text(QAccessible::Name), name);
        QCOMPARE(int(access->role()), role);
    }

    // The spinner reads out the number of its box, its arrows their direction, and the list the
    // line it is on.
    void accessibleValues() {
        Form1 w;
        showAndActivate(w);
        pointAtDrawing(w);
        clean(w);
        part<QLineEdit>(w, "Text2")->setText("7");
        auto* spinner = part<UpDown>(w, "UpDown1");
        QCOMPARE(QAccessible::queryAccessibleInterface(spinner)->text(QAccessible::Value), QString("7"));
        QAccessibleValueInterface* number = QAccessible::queryAccessibleInterface(spinner)->valueInterface();
        QVERIFY(number);
        QCOMPARE(number->currentValue().toInt(), 7);
        // Set from a screen reader, the number lands in the box as a click would put it there.
        number->setCurrentValue(12);
        QCOMPARE(part<QLineEdit>(w, "Text2")->text(), QString("10"));
        QCOMPARE(QAccessible::queryAccessibleInterface(spinner->findChild<QWidget*>("up"))
                     ->text(QAccessible::Name),
                 QString("Up"));
        QCOMPARE(QAccessible::queryAccessibleInterface(spinner->findChild<QWidget*>("down"))
                     ->text(QAccessible::Name),
                 QString("Down"));
        auto* list = part<ListBox>(w, "List1");
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(access->text(QAccessible::Value), QString());
        QAccessibleTableInterface* table = access->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), int(rows(list).size()));
        QCOMPARE(table->selectedRows(), QList<int>());
        list->setCurrentRow(3);
        QCOMPARE(access->text(QAccessible::Value), rows(list).at(3));
        QCOMPARE(table->selectedRows(), QList<int>{3});
        QCOMPARE(table->cellAt(3, 0)->text(QAccessible::Name), rows(list).at(3));
        QVERIFY(table->cellAt(3, 0)->state().selected);
        QVERIFY(!table->cellAt(2, 0)->state().selected);
        // A new result forgets the old lines.
        clean(w);
        QCOMPARE(table->selectedRows(), QList<int>());
    }

    // The spinner and the list mark the focus as the other controls do.
    void focusIsMarked_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("spinner") << "UpDown1";
        QTest::newRow("list, empty") << "List1";
        QTest::newRow("list, a row current") << "List1 row";
    }
    // Styles draw the mark only after the focus moved by the keyboard, so the test presses Tab.
    void focusIsMarked() {
        QFETCH(QString, control);
        Form1 w;
        part<QCheckBox>(w, "Check2")->setChecked(true);
        showAndActivate(w);
        if (control.endsWith(" row")) {
            pointAtDrawing(w);
            clean(w);
            part<ListBox>(w, "List1")->setCurrentRow(2);
        }
        const bool spinner = control == "UpDown1";
        QWidget* target = w.findChild<QWidget*>(control.section(' ', 0, 0));
        QWidget* before = part<QWidget>(w, spinner ? "Check2" : "Text2");
        before->setFocus();
        QTRY_VERIFY(before->hasFocus());
        const QImage unmarked = target->grab().toImage();
        press(Qt::Key_Tab);
        QTRY_VERIFY(target->hasFocus());
        QVERIFY(target->grab().toImage() != unmarked);
        press(Qt::Key_Tab);
        QTRY_VERIFY(!target->hasFocus());
        QCOMPARE(target->grab().toImage(), unmarked);
    }

    void fileBoxesShowTheWholePathAsTooltip_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("long")
            << "/home/someone/projects/2026/the big building/exported drawings/level 3/west wing.dxf";
        QTest::newRow("looks like markup") << "/d/<b>bold</b> & more.dxf";
    }
    void fileBoxesShowTheWholePathAsTooltip() {
        QFETCH(QString, path);
        Form1 w;
        for (const char* name : {"Combo1", "Combo2"}) {
            QComboBox* box = part<QComboBox>(w, name);
            box->setEditText(path);
            QTextDocument shown;
            if (Qt::mightBeRichText(box->toolTip()))
                shown.setHtml(box->toolTip());
            else
                shown.setPlainText(box->toolTip());
            QCOMPARE(shown.toPlainText(), path);
        }
    }

    // A dark theme's light text would vanish on the boxes whose background is fixed: each fixes
    // its text colour too, readable also when the box is disabled.
    void fixedBackgroundsKeepReadableText() {
        const QPalette previous = QApplication::palette();
        QPalette dark = previous;
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            dark.setColor(group, QPalette::Base, QColor(0x20, 0x20, 0x20));
            dark.setColor(group, QPalette::Window, QColor(0x30, 0x30, 0x30));
            dark.setColor(group, QPalette::Button, QColor(0x30, 0x30, 0x30));
            dark.setColor(group, QPalette::Text,
                          group == QPalette::Disabled ? QColor(0x90, 0x90, 0x90) : Qt::white);
            dark.setColor(group, QPalette::WindowText, Qt::white);
        }
        QApplication::setPalette(dark);
        {
            Form1 w;
            for (const char* name : {"Text1", "Text2"}) {
                const QPalette colours = part<QLineEdit>(w, name)->palette();
                QVERIFY(colours.color(QPalette::Active, QPalette::Base) != dark.color(QPalette::Base));
                QVERIFY2(contrast(colours.color(QPalette::Active, QPalette::Base),
                                  colours.color(QPalette::Active, QPalette::Text)) >= 4.5,
                         name);
                QVERIFY2(contrast(colours.color(QPalette::Disabled, QPalette::Base),
                                  colours.color(QPalette::Disabled, QPalette::Text)) >= 3,
                         name);
            }
        }
        QApplication::setPalette(previous);
    }

    // A dark theme's buttons are lighter than its windows: the captions and frames show the window's
    // background behind them, as the rest of the client area does, not a band of button colour.
    void captionsShowTheWindowBackground() {
        const QPalette previous = QApplication::palette();
        QPalette dark = previous;
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            dark.setColor(group, QPalette::Window, QColor(0x30, 0x30, 0x30));
            dark.setColor(group, QPalette::Button, QColor(0x50, 0x50, 0x50));
            dark.setColor(group, QPalette::WindowText, Qt::white);
        }
        QApplication::setPalette(dark);
        {
            Form1 w;
            showAndActivate(w);
            const QImage client = w.centralWidget()->grab().toImage();
            // Drawn places, scaled as the window is for the desktop's font.
            const double scale = expectedScale(0);
            const QColor background = client.pixelColor(QPoint(5, 120) * scale);
            const struct {
                const char* where;
                QPoint at;
            } points[] = {{"beside the File out caption", {137, 54}},
                          {"inside Options", {332, 58}},
                          {"inside Dxf info", {242, 142}}};
            // The style may shade a frame's inside by a step or two; a band is far off.
            auto near = [](const QColor& a, const QColor& b) {
                return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                           std::abs(a.blue() - b.blue()) <=
                       12;
            };
            for (const auto& p : points)
                QVERIFY2(
                    near(client.pixelColor(p.at * scale), background),
                    qPrintable(QString("%1: %2, the client area %3")
                                   .arg(p.where, client.pixelColor(p.at * scale).name(), background.name())));
        }
        QApplication::setPalette(previous);
    }

    // A long file name is shortened in its middle: the dialog keeps its size, and both ends show.
    void progressShortensALongName() {
        Form1 w;
        showAndActivate(w);
        pointAtDrawing(w);
        const QString name = QString(80, 'n') + "-tail.dxf";  // 89 characters
        SlowDrawing slow(file(name).toStdString());
        readPipes(w);
        part<QComboBox>(w, "Combo1")->setEditText(file(name));
        part<QPushButton>(w, "Command3")->click();
        QTRY_VERIFY(shownProgress(w));
        QProgressDialog* dialog = shownProgress(w);
        QVERIFY(dialog->labelText().startsWith("Cleaning nnn"));
        QVERIFY(dialog->labelText().endsWith("-tail.dxf"));
        QVERIFY(dialog->labelText().contains(QChar(0x2026)));
        QVERIFY2(dialog->width() < 500, qPrintable(QString::number(dialog->width())));
        slow.finish();
        waitForCleaning(w);
    }

    // Super Clean writes the faces only; "Remove lines" and a "# lines" text that is no number do
    // not matter then. Its state is kept in tx2.ini beside an unchanged tx.ini.
    void superCleanCleansAndIsKeptForTheNextStart() {
        home_->writeSettings(kDefaultSettings);
        {
            Form1 w;
            showAndActivate(w);
            QVERIFY(!part<QCheckBox>(w, "Check4")->isChecked());
            QTest::mouseClick(part<QCheckBox>(w, "Check2"), Qt::LeftButton);
            part<QLineEdit>(w, "Text2")->setText("two");
            QTest::mouseClick(part<QCheckBox>(w, "Check4"), Qt::LeftButton);
            QVERIFY(part<QCheckBox>(w, "Check4")->isChecked());
            pointAtDrawing(w);
            clean(w);
            const QStringList faces = {
                "0",  "SECTION", "2",  "ENTITIES", "0",  "3DFACE", "10", "0.0",    "20", "0.0", "30", "0.0",
                "11", "0.0",     "21", "0.0",      "31", "0.0",    "12", "0.0",    "22", "0.0", "32", "0.0",
                "13", "0.0",     "23", "0.0",      "33", "0.0",    "0",  "ENDSEC", "0",  "EOF"};
            QCOMPARE(part<QLineEdit>(w, "Text1")->text(), QString("1"));
            QCOMPARE(rows(part<ListBox>(w, "List1")), faces);
            QCOMPARE(readFile(file("out.dxf")), crlf(faces) + "EOF\r\n");
            QVERIFY(w.close());
        }
        // The four state lines and both histories, as before: nothing was added to tx.ini.
        QCOMPARE(home_->settingsBytes(), QByteArray(" 0\r\n 1\r\ntwo\r\n 0\r\nc1\r\nEND\r\nc2\r\n"));
        QFile second(QFileInfo(home_->settingsFile()).dir().filePath("tx2.ini"));
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), QByteArray("1\r\n"));
        Form1 next;
        QVERIFY(part<QCheckBox>(next, "Check4")->isChecked());
        QVERIFY(part<QCheckBox>(next, "Check2")->isChecked());
    }

    // A polyface face record naming a vertex its mesh lacks (at line 32) is said beside the count:
    // in its tooltip and on one line under the list, or under the controls while the list is
    // hidden. The line goes, and the window is its drawn size again, once a cleaning has nothing to
    // say; a cleaning that leaves the count keeps it.
    // The layers picked in Options > Layers... choose the faces of the next Super Cleans of that
    // drawing, and the count says how many layers went in.
    void layersPickedInTheDialogChooseTheNextCleaningsFaces() {
        // Layers 0, A and Empty in the table; a face on A, one on B, and a block's face on layer 0
        // placed by an INSERT on B.
        writeFile(
            file("house.dxf"),
            "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n  0\nLAYER\n  2\n0\n  0\nLAYER\n  2\nA\n"
            "  0\nLAYER\n  2\nEmpty\n  0\nENDTAB\n  0\nENDSEC\n"
            "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  8\n0\n  2\nTILE\n 10\n0\n 20\n0\n 30\n0\n"
            "  0\n3DFACE\n  8\n0\n 10\n7\n 20\n0\n 30\n0\n 11\n8\n 21\n0\n 31\n0\n 12\n7\n 22\n1\n 32\n0\n"
            "  0\nENDBLK\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n"
            "  0\n3DFACE\n  8\nA\n 10\n1\n 20\n0\n 30\n0\n 11\n2\n 21\n0\n 31\n0\n 12\n1\n 22\n1\n 32\n0\n"
            "  0\n3DFACE\n  8\nb\n 10\n3\n 20\n0\n 30\n0\n 11\n4\n 21\n0\n 31\n0\n 12\n3\n 22\n1\n 32\n0\n"
            "  0\nINSERT\n  8\nB\n  2\nTILE\n  0\nENDSEC\n  0\nEOF\n");
        Form1 w;
        showAndActivate(w);
        pointAtDrawing(w, "house.dxf");
        QTest::mouseClick(part<QCheckBox>(w, "Check4"), Qt::LeftButton);
        auto* count = part<QLineEdit>(w, "Text1");
        auto* line = part<QLabel>(w, "Label5");
        const auto rowsOf = [](LayersDialog* d) {
            QStringList texts;
            for (int row = 0; row < d->list()->count(); ++row)
                texts << d->list()->item(row)->text() +
                             (d->list()->item(row)->checkState() == Qt::Checked ? " +" : " -");
            return texts;
        };

        QStringList seen;
        bool okWithNone = true;
        ModalScript user;
        user.then<LayersDialog>([&](LayersDialog* d) {
            seen = rowsOf(d);
            d->noneButton()->click();
            okWithNone = d->okButton()->isEnabled();
            d->list()->item(3)->setCheckState(Qt::Checked);
            d->okButton()->click();
        });
        menuItem(w, "layers")->trigger();
        QTRY_VERIFY(user.done());
        // The layer of a name is the table's spelling, and the block's face counts on B.
        QCOMPARE(seen, QStringList({"0 (0 faces) +", "A (1 face) +", "Empty (0 faces) +", "b (2 faces) +"}));
        QVERIFY(!okWithNone);
        clean(w);
        QCOMPARE(count->text(), QString("2"));
        QCOMPARE(count->toolTip(), QString("1 of 4 layers"));
        QCOMPARE(line->toolTip(), QString("1 of 4 layers"));

        // The choice stays with the drawing: shown when the dialog comes back, and a cancel keeps it.
        ModalScript again;
        again.then<LayersDialog>([&](LayersDialog* d) {
            seen = rowsOf(d);
            d->reject();
        });
        menuItem(w, "layers")->trigger();
        QTRY_VERIFY(again.done());
        QCOMPARE(seen, QStringList({"0 (0 faces) -", "A (1 face) -", "Empty (0 faces) -", "b (2 faces) +"}));
        clean(w);
        QCOMPARE(count->text(), QString("2"));

        // Another drawing is not chosen from; without Super Clean nothing is.
        pointAtDrawing(w);
        clean(w);
        QCOMPARE(count->toolTip(), QString());
        part<QComboBox>(w, "Combo1")->setEditText(file("house.dxf"));
        QTest::mouseClick(part<QCheckBox>(w, "Check4"), Qt::LeftButton);
        clean(w);
        QVERIFY(!count->toolTip().contains("layers"));
        QTest::mouseClick(part<QCheckBox>(w, "Check4"), Qt::LeftButton);

        // All of them is no choice at all.
        ModalScript all;
        all.then<LayersDialog>([&](LayersDialog* d) {
            d->allButton()->click();
            d->okButton()->click();
        });
        menuItem(w, "layers")->trigger();
        QTRY_VERIFY(all.done());
        clean(w);
        QCOMPARE(count->text(), QString("3"));
        QCOMPARE(count->toolTip(), QString());

        // A drawing that cannot be read says so, and no dialog comes.
        part<QComboBox>(w, "Combo1")->setEditText(file("missing.dxf"));
        ModalScript missing;
        missing.answerMessage();
        menuItem(w, "layers")->trigger();
        QTRY_VERIFY(missing.done());
        QCOMPARE(missing.messages.size(), 1);
        QVERIFY(missing.messages[0].endsWith("missing.dxf: cannot be opened: No such file or directory"));
    }

    void hintsOfACleaningShowBesideTheCount() {
        writeFile(file("mesh.dxf"), kMeshWithAHint);
        const QString hint = "mesh.dxf:32: left out 1 polyface face record that names missing vertices";
        Form1 w;
        showAndActivate(w);
        pointAtDrawing(w);
        auto* count = part<QLineEdit>(w, "Text1");
        auto* line = part<QLabel>(w, "Label5");
        auto* list = part<ListBox>(w, "List1");
        clean(w);
        QCOMPARE(count->toolTip(), QString());
        QVERIFY(line->isHidden());
        QCOMPARE(w.centralWidget()->height(), pixels(Form1::kShownHeight));

        QTest::mouseClick(part<QCheckBox>(w, "Check4"), Qt::LeftButton);
        part<QComboBox>(w, "Combo1")->setEditText(file("mesh.dxf"));
        clean(w);
        QCOMPARE(count->text(), QString("1"));
        QCOMPARE(count->toolTip(), hint);
        QVERIFY(line->isVisible());
        QCOMPARE(line->toolTip(), hint);
        QVERIFY(hint.startsWith(line->text().chopped(1)));  // as much as fits the line
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(line);
        QCOMPARE(access->text(QAccessible::Name), hint);
        QCOMPARE(QAccessible::queryAccessibleInterface(count)->text(QAccessible::Description), hint);
        auto inView = [&] {
            return line->geometry().top() >=
                       (list->isVisible() && w.centralWidget()->height() > pixels(Form1::kShownHeight) - 1
                            ? list->geometry().bottom()
                            : part<QGroupBox>(w, "Frame1")->geometry().bottom()) &&
                   line->geometry().bottom() < w.centralWidget()->height();
        };
        QVERIFY(w.centralWidget()->height() > pixels(Form1::kShownHeight));
        QVERIFY(inView());
        QVERIFY(!list->visibleRegion().isEmpty());

        menuItem(w, "hide")->trigger();
        QTRY_VERIFY(w.centralWidget()->height() > pixels(Form1::kHiddenHeight));
        QVERIFY(w.centralWidget()->height() < pixels(Form1::kShownHeight));
        // The line covers what the taller window uncovers of the list.
        for (int y = list->y(); y < w.centralWidget()->height(); ++y)
            QCOMPARE(w.centralWidget()->childAt(list->geometry().center().x(), y), line);
        QVERIFY(inView());
        menuItem(w, "show")->trigger();
        QTRY_VERIFY(w.centralWidget()->height() > pixels(Form1::kShownHeight));
        QVERIFY(inView());

        // A missing input leaves the count, and the hint with it.
        part<QComboBox>(w, "Combo1")->setEditText(file("missing.dxf"));
        ModalScript user;
        user.answerMessage();
        clean(w);
        QCOMPARE(user.messages.size(), 1);
        QCOMPARE(count->toolTip(), hint);
        QVERIFY(line->isVisible());

        part<QComboBox>(w, "Combo1")->setEditText(file("in.dxf"));
        clean(w);
        QCOMPARE(count->toolTip(), QString());
        QVERIFY(line->isHidden());
        QTRY_COMPARE(w.centralWidget()->height(), pixels(Form1::kShownHeight));
        QTRY_COMPARE(w.height(), w.menuBar()->height() + pixels(Form1::kShownHeight));
        menuItem(w, "hide")->trigger();
        QTRY_COMPARE(w.centralWidget()->height(), pixels(Form1::kHiddenHeight));
    }

    // One About window: shown again while open or hidden, made anew after its close box.
    void aboutWindowIsOneInstance() {
        Form1 w;
        showAndActivate(w);
        menuItem(w, "about")->trigger();
        menuItem(w, "about")->trigger();
        QCOMPARE(form2Count(), 1);
        QPointer<Form2> first = w.aboutWindow();
        QVERIFY(first && first->isVisible());

        QTest::mouseClick(first->findChild<QPushButton*>("Command1"), Qt::LeftButton);
        QVERIFY(!first->isVisible());
        QTest::mouseClick(part<QLabel>(w, "Image1"), Qt::LeftButton);
        QCOMPARE(w.aboutWindow(), first.data());
        QVERIFY(first->isVisible());

        // The main window keeps working while the About window is open.
        QTest::mouseClick(part<QCheckBox>(w, "Check2"), Qt::LeftButton);
        QVERIFY(part<QLineEdit>(w, "Text2")->isEnabled());

        first->close();
        QTRY_VERIFY(!first);
        QCOMPARE(form2Count(), 0);
        menuItem(w, "about")->trigger();
        QCOMPARE(form2Count(), 1);
        QVERIFY(w.aboutWindow()->isVisible());
        w.close();
    }

    void closingTheWindowEndsTheAboutWindow_data() {
        QTest::addColumn<bool>("hiddenByOk");
        QTest::newRow("shown") << false;
        QTest::newRow("hidden by OK") << true;
    }
    void closingTheWindowEndsTheAboutWindow() {
        QFETCH(bool, hiddenByOk);
        Form1 w;
        showAndActivate(w);
        menuItem(w, "about")->trigger();
        if (hiddenByOk) w.aboutWindow()->findChild<QPushButton*>("Command1")->click();
        w.close();
        QTRY_COMPARE(form2Count(), 0);
        QVERIFY(QFile::exists(home_->settingsFile()));
    }

    void droppedFile_data() {
        QTest::addColumn<QString>("onto");
        QTest::addColumn<QString>("box");
        QTest::newRow("File out") << "Combo2"
                                  << "Combo2";
        QTest::newRow("File in") << "Combo1"
                                 << "Combo1";
        QTest::newRow("the data list") << "List1"
                                       << "Combo1";
        QTest::newRow("the face count") << "Text1"
                                        << "Combo1";
        QTest::newRow("the logo") << "Image1"
                                  << "Combo1";
        QTest::newRow("the options frame") << "Frame2"
                                           << "Combo1";
    }
    // Delivered as Qt delivers a drop: to the control under the pointer that takes drops.
    void droppedFile() {
        QFETCH(QString, onto);
        QFETCH(QString, box);
        home_->writeSettings(kDefaultSettings);
        Form1 w;
        showAndActivate(w);
        QWidget* target = w.findChild<QWidget*>(onto);
        const QPoint point = target->mapTo(&w, QPoint(5, target->height() / 2));
        QWidget* receiver = w.childAt(point);
        while (receiver && !receiver->acceptDrops()) receiver = receiver->parentWidget();
        if (!receiver) receiver = &w;
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile("/d/dropped.dxf")});
        const QPoint at = receiver->mapFrom(&w, point);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &drop);
        QVERIFY(drop.isAccepted());

        auto* chosen = part<QComboBox>(w, box.toLatin1().constData());
        auto* other = part<QComboBox>(w, box == "Combo1" ? "Combo2" : "Combo1");
        QCOMPARE(chosen->currentText(), QString("/d/dropped.dxf"));
        QCOMPARE(items(chosen).last(), QString("/d/dropped.dxf"));
        QCOMPARE(other->count(), 1);
    }
};

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
