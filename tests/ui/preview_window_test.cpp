// SPDX-License-Identifier: MIT
#include "ui/preview_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QWheelEvent>
#include <QtTest>

#include "cleaning/clean_pass.h"
#include "tests/ui/ui_test_support.h"
#include "ui/data_list_model.h"
#include "ui/form1.h"
#include "ui/preview_view.h"

using tidex::test::ConfigHome;
using tidex::test::ModalScript;
using tidex::test::writeFile;

namespace {

int previewCount() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("PreviewWindow")) ++count;
    return count;
}

void setList(DataListModel& model, const QStringList& lines) {
    model.beginResult();
    model.list().clear();
    for (const QString& line : lines) model.list().append(line.toStdString());
    model.endResult();
}

// A face as the cleaning leaves it: "0", the keyword, then the corners' group codes and values.
QStringList face(std::initializer_list<std::array<double, 3>> corners) {
    QStringList lines{"0", "3DFACE"};
    int k = 0;
    for (const auto& c : corners) {
        for (int a = 0; a < 3; ++a) lines << QString::number(10 * (a + 1) + k) << QString::number(c[a]);
        ++k;
    }
    return lines;
}
QStringList square(double x, double y, double side) {
    return face({{x, y, 0}, {x + side, y, 0}, {x + side, y + side, 0}, {x, y + side, 0}});
}

QByteArray crlf(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
    return bytes;
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

QString describe(QColor c) {
    return QString("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// A line of /proc/self/status in kilobytes ("VmRSS", "VmHWM"), or -1.
long statusKb(const char* key) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(key) + ":";
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

}  // namespace

class PreviewWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { home_ = std::make_unique<ConfigHome>(); }
    void cleanup() { home_.reset(); }

    void previewIsInTheOptionsMenuAfterHideData() {
        Form1 w;
        const QMenu* options = w.findChild<QMenu*>("options");
        QVERIFY(options);
        QStringList captions;
        for (const QAction* action : options->actions()) captions << action->text();
        QCOMPARE(captions,
                 QStringList({"Clear filenames", "Show data", "Hide data", "Preview", "Layers...", "Exit"}));
        QCOMPARE(w.findChild<QAction*>("preview")->text(), QString("Preview"));
    }

    // One preview: shown again while open or hidden, made anew after its close box, gone with the
    // main window.
    void previewIsOneInstance() {
        Form1 w;
        w.show();
        QAction* preview = w.findChild<QAction*>("preview");
        preview->trigger();
        preview->trigger();
        QCOMPARE(previewCount(), 1);
        QPointer<PreviewWindow> first = w.previewWindow();
        QVERIFY(first && first->isVisible());
        // Modeless: the main window still takes input.
        QVERIFY(!first->isModal());

        first->hide();
        preview->trigger();
        QCOMPARE(w.previewWindow(), first.data());
        QVERIFY(first->isVisible());

        first->close();
        QTRY_VERIFY(!first);
        QCOMPARE(previewCount(), 0);
        preview->trigger();
        QCOMPARE(previewCount(), 1);
        QPointer<PreviewWindow> second = w.previewWindow();
        w.close();
        QTRY_VERIFY(!second);
        QCOMPARE(previewCount(), 0);
    }

    // A new cleaning updates an open preview; a failed one shows what the list shows.
    void followsTheResult() {
        QTemporaryDir dir;
        const QString input = dir.filePath("in.dxf"), output = dir.filePath("out.dxf");
        QStringList drawing{"0", "SECTION", "2", "ENTITIES"};
        for (const QString& line : square(0, 0, 1)) {
            drawing << line;
            if (line == "3DFACE")
                drawing << "8"
                        << "LAYER1";
        }
        writeFile(input, crlf(drawing + QStringList{"0", "ENDSEC", "0", "EOF"}));

        Form1 w;
        w.show();
        w.findChild<QAction*>("preview")->trigger();
        PreviewWindow* preview = w.previewWindow();
        QTRY_COMPARE(preview->statusText(), QString("No faces"));

        w.findChild<QComboBox*>("Combo1")->setEditText(input);
        w.findChild<QComboBox*>("Combo2")->setEditText(output);
        w.findChild<QCheckBox*>("Check2")->setChecked(true);
        w.findChild<QLineEdit*>("Text2")->setText("2");
        w.findChild<QPushButton*>("Command3")->click();
        QTRY_COMPARE(preview->statusText(), QString("1 face  ·  from (0, 0, 0) to (1, 1, 0)"));

        // The drawing ends inside its second face: the cleaning fails and the list keeps what it read.
        writeFile(input, crlf(drawing + QStringList{"0", "3DFACE", "8", "L", "10", "5", "20", "5"}));
        ModalScript user;
        user.answerMessage();
        w.findChild<QPushButton*>("Command3")->click();
        QTRY_VERIFY(user.done());
        QTRY_COMPARE(preview->statusText(),
                     QString("1 face, 1 skipped (cut off or unreadable)  ·  from (0, 0, 0) to (1, 1, 0)"));
        w.close();
    }

    void statusCountsPoints() {
        DataListModel model;
        setList(model, square(0, 0, 2) + face({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}) + QStringList{"0", "EOF"});
        PreviewWindow preview(&model, PreviewWindow::Renderer::Painter);
        preview.show();
        QTRY_COMPARE(preview.statusText(),
                     QString("2 faces (1 drawn as points)  ·  from (0, 0, 0) to (2, 2, 1)"));
    }

    void knownFacesLandOnTheirPixels_data() {
        QTest::addColumn<bool>("openGL");
        QTest::newRow("painter") << false;
        QTest::newRow("OpenGL") << true;
    }
    // Three squares in an L seen from the top: each lands where the fitted view puts it, unmirrored,
    // in the colour of a face lit square on; the empty corner and the gaps show the background.
    void knownFacesLandOnTheirPixels() {
        QFETCH(bool, openGL);
        DataListModel model;
        setList(model, square(0, 0, 10) + square(20, 0, 10) + square(0, 20, 10) + QStringList{"0", "EOF"});
        PreviewWindow preview(&model,
                              openGL ? PreviewWindow::Renderer::Automatic : PreviewWindow::Renderer::Painter);
        if (openGL && !preview.usesOpenGL()) {
            if (qEnvironmentVariableIsSet("TIDEX_TEST_OPENGL"))
                QFAIL("no OpenGL context, where one was expected");
            QSKIP("no OpenGL context can be made on this platform");
        }
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        QTRY_VERIFY(preview.statusText().startsWith("3 faces"));
        QWidget* view = preview.view()->widget();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_5);  // from the top

        auto check = [&](const QImage& image) {
            QVERIFY(!image.isNull());
            // Fitted: the model's height, with a little room, is the view's.
            const double scale = image.height() / (30 * 1.05);
            auto pixel = [&](double x, double y) {
                return image.pixelColor(int(image.width() / 2.0 + (x - 15) * scale),
                                        int(image.height() / 2.0 - (y - 15) * scale));
            };
            const QColor background = preview_colours::background(view);
            const struct {
                double x, y;
                QColor colour;
            } expected[] = {{5, 5, preview_colours::face},
                            {25, 5, preview_colours::face},
                            {5, 25, preview_colours::face},
                            {25, 25, background},
                            {15, 5, background},
                            {5, 15, background},
                            {-0.5, 5, background},
                            {5, -0.5, background}};
            for (const auto& e : expected)
                QVERIFY2(near(pixel(e.x, e.y), e.colour),
                         qPrintable(QString("at (%1, %2): %3, expected %4")
                                        .arg(e.x)
                                        .arg(e.y)
                                        .arg(describe(pixel(e.x, e.y)), describe(e.colour))));
            // The squares' edges are drawn: a line of the edge colour where A ends.
            bool edge = false;
            for (double x = 9; x <= 11 && !edge; x += 0.02) edge = near(pixel(x, 5), preview_colours::edge);
            QVERIFY2(edge, "no edge drawn at the side of a face");
        };
        check(preview.view()->picture());

        // Zoomed in, then fitted again with Home.
        QWheelEvent wheel(QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)), {}, QPoint(0, 360),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        const QImage fitted = preview.view()->picture();
        QApplication::sendEvent(view, &wheel);
        QVERIFY(preview.view()->picture() != fitted);
        QTest::keyClick(view, Qt::Key_Home);
        check(preview.view()->picture());
    }

    void keysTurnAndZoom_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("back");
        QTest::newRow("left") << int(Qt::Key_Left) << int(Qt::Key_Right);
        QTest::newRow("right") << int(Qt::Key_Right) << int(Qt::Key_Left);
        QTest::newRow("up") << int(Qt::Key_Up) << int(Qt::Key_Down);
        QTest::newRow("down") << int(Qt::Key_Down) << int(Qt::Key_Up);
        QTest::newRow("plus") << int(Qt::Key_Plus) << int(Qt::Key_Minus);
        QTest::newRow("equal") << int(Qt::Key_Equal) << int(Qt::Key_Minus);
        QTest::newRow("minus") << int(Qt::Key_Minus) << int(Qt::Key_Plus);
    }
    // The keys do what the mouse does: each moves the model, its opposite brings it back; the
    // tooltip names them.
    void keysTurnAndZoom() {
        QFETCH(int, key);
        QFETCH(int, back);
        DataListModel model;
        setList(model, square(0, 0, 10) + square(20, 0, 10) + square(0, 20, 10) + QStringList{"0", "EOF"});
        PreviewWindow preview(&model, PreviewWindow::Renderer::Painter);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        QTRY_VERIFY(preview.statusText().startsWith("3 faces"));
        QWidget* view = preview.view()->widget();
        QTest::keyClick(view, Qt::Key_5);
        const QImage before = preview.view()->picture();
        QTest::keyClick(view, Qt::Key(key));
        QVERIFY(preview.view()->picture() != before);
        QTest::keyClick(view, Qt::Key(back));
        QCOMPARE(preview.view()->picture(), before);
        QVERIFY(view->toolTip().contains("arrow keys: turn"));
        QVERIFY(view->toolTip().contains("+ and -: zoom"));
    }

    // The preview opens where it was last closed, as big as it was, and tx.ini knows nothing of it.
    void keepsItsSizeAndPlace() {
        DataListModel model;
        setList(model, square(0, 0, 10) + QStringList{"0", "EOF"});
        const QRect moved(60, 70, 500, 380);
        {
            PreviewWindow preview(&model, PreviewWindow::Renderer::Painter);
            preview.show();
            QVERIFY(QTest::qWaitForWindowExposed(&preview));
            preview.setGeometry(moved);
            QTRY_COMPARE(preview.geometry(), moved);
            preview.close();
        }
        PreviewWindow next(&model, PreviewWindow::Renderer::Painter);
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        QCOMPARE(next.size(), moved.size());
        QCOMPARE(next.geometry().topLeft(), moved.topLeft());
        QVERIFY(!home_->settingsBytes().contains("eometry"));
    }

    void backgroundFollowsPalette_data() { knownFacesLandOnTheirPixels_data(); }
    // Under a dark theme the view is dark around the model, not light grey.
    void backgroundFollowsPalette() {
        QFETCH(bool, openGL);
        DataListModel model;
        setList(model, square(0, 0, 10) + QStringList{"0", "EOF"});
        PreviewWindow preview(&model,
                              openGL ? PreviewWindow::Renderer::Automatic : PreviewWindow::Renderer::Painter);
        if (openGL && !preview.usesOpenGL()) QSKIP("no OpenGL context can be made on this platform");
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        QTRY_VERIFY(preview.statusText().startsWith("1 face"));
        QPalette dark = preview.palette();
        dark.setColor(QPalette::Window, QColor(0x20, 0x22, 0x24));
        preview.setPalette(dark);
        const QImage image = preview.view()->picture();
        QVERIFY2(near(image.pixelColor(2, 2), QColor(0x20, 0x22, 0x24)),
                 qPrintable(describe(image.pixelColor(2, 2))));
    }

    void denseModelShowsItsFaces_data() { knownFacesLandOnTheirPixels_data(); }
    // Faces a few pixels across: their edges would paint the whole model in the edge colour, so
    // they give way to the faces' shading.
    void denseModelShowsItsFaces() {
        QFETCH(bool, openGL);
        DataListModel model;
        QStringList lines;
        for (int i = 0; i < 140; ++i)
            for (int j = 0; j < 140; ++j) lines += square(i, j, 1);
        setList(model, lines + QStringList{"0", "EOF"});
        PreviewWindow preview(&model,
                              openGL ? PreviewWindow::Renderer::Automatic : PreviewWindow::Renderer::Painter);
        if (openGL && !preview.usesOpenGL()) QSKIP("no OpenGL context can be made on this platform");
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        QTRY_VERIFY(preview.statusText().startsWith("19,600 faces"));
        QWidget* view = preview.view()->widget();
        QTest::keyClick(view, Qt::Key_5);
        const QImage image = preview.view()->picture();
        int faceColoured = 0, samples = 0;
        for (int x = image.width() / 2 - 100; x < image.width() / 2 + 100; x += 7)
            for (int y = image.height() / 2 - 100; y < image.height() / 2 + 100; y += 7, ++samples)
                if (near(image.pixelColor(x, y), preview_colours::face)) ++faceColoured;
        QCOMPARE(faceColoured, samples);
    }

    // A drawing of a few hundred bytes whose array insert places 3,000,000 faces: the preview
    // holds an even sample of them and says so, while the counts and the extent are the whole
    // model's; neither the faces nor the pages of the mapped list stay resident for the rest.
    void manyFacesAreSampled() {
        QTemporaryDir dir;
        const QString input = dir.filePath("in.dxf"), output = dir.filePath("out.dxf");
        // One unit square, in 2,000 columns and 1,500 rows 2 units apart.
        const QStringList block{"0", "BLOCK", "8", "0",  "2", "CELL", "70",
                                "0", "10",    "0", "20", "0", "30",   "0"};
        const QStringList insert{"0",    "INSERT", "8",    "0",  "2", "CELL", "70",
                                 "2000", "71",     "1500", "44", "2", "45",   "2"};
        writeFile(input, crlf(QStringList{"0", "SECTION", "2", "BLOCKS"} + block + square(0, 0, 1) +
                              QStringList{"0", "ENDBLK", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"} +
                              insert + QStringList{"0", "ENDSEC", "0", "EOF"}));
        DataListModel model;
        model.beginResult();
        const tidex::CleanResult result =
            tidex::runPass({.superClean = true}, input.toStdString(), output.toStdString(), &model.list());
        model.endResult();
        QVERIFY2(result.status.ok(), result.status.toString().c_str());
        QCOMPARE(result.faces, std::uint64_t(3'000'000));
        // The list marks its lines on a thread of its own; the marks are the list's memory, not
        // the preview's, so the last line is asked for (which waits for all of them) first.
        QVERIFY(!model.list().at(model.list().size() - 1).empty());

        // The peak from here on: what reading the faces takes.
        QFile clear("/proc/self/clear_refs");
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) QSKIP("cannot reset the peak memory");
        clear.close();
        const long before = statusKb("VmRSS");
        if (before < 0 || statusKb("VmHWM") > before + 1024) QSKIP("no peak memory to read");

        constexpr std::size_t kLimit = 300'000;
        PreviewWindow preview(&model, PreviewWindow::Renderer::Painter);
        preview.setFaceLimit(kLimit);
        preview.showResult();
        QCOMPARE(preview.statusText(),
                 QString("showing 300,000 of 3,000,000 faces  ·  from (0, 0, 0) to (3999, 2999, 0)"));
        // The faces take 48 bytes each; the list's 460 MB of text would show far above the margin.
        const long added = statusKb("VmHWM") - before;
        QVERIFY2(added < long(kLimit * 80 / 1024) + 32 * 1024,
                 qPrintable(QString("%1 kB added for %2 faces").arg(added).arg(kLimit)));

        // Under the limit, every face is shown and the status says nothing of a sample.
        preview.setFaceLimit(3'000'000);
        preview.showResult();
        QCOMPARE(preview.statusText(), QString("3,000,000 faces  ·  from (0, 0, 0) to (3999, 2999, 0)"));
    }

  private:
    std::unique_ptr<ConfigHome> home_;
};

QTEST_MAIN(PreviewWindowTest)
#include "preview_window_test.moc"
