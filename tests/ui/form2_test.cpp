// SPDX-License-Identifier: MIT
#include "ui/form2.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "tests/ui/ui_test_support.h"

using tidex::test::DesktopFont;

class Form2Test : public QObject {
    Q_OBJECT

  private slots:
    // Its sizes and places, at every desktop font, are in the table below.
    void looksAsDrawn() {
        Form2 about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.windowTitle(), QString("About Tidex"));
        // Sizable, unlike the main window.
        QVERIFY(about.minimumSize() != about.maximumSize());
        auto* label1 = about.findChild<QLabel*>("Label1");
        QCOMPARE(label1->text(), QString("Tidex - Ver 1.1"));
        QVERIFY(label1->alignment() & Qt::AlignHCenter);
        QVERIFY(!about.findChild<QLabel*>("Image1")->hasScaledContents());
    }

    void scalesWithTheDesktopFont_data() {
        QTest::addColumn<double>("points");  // 0: the platform's own
        QTest::addColumn<double>("scale");   // 0: the platform's size over the drawn 8 points, at least 1
        QTest::newRow("the default font") << 0.0 << 0.0;
        QTest::newRow("6 points") << 6.0 << 1.0;
        QTest::newRow("8 points") << 8.0 << 1.0;
        QTest::newRow("10 points") << 10.0 << 1.25;
        QTest::newRow("14 points") << 14.0 << 1.75;
    }
    // Every box grows with the desktop's font as the main window's do, and the logo with its box,
    // unstretched, two pixels inside it on each side at the drawn size. Its text fits in the font
    // the main window gives it, which the main window's tests check.
    void scalesWithTheDesktopFont() {
        QFETCH(double, points);
        QFETCH(double, scale);
        DesktopFont desktop(points);
        if (scale == 0) scale = std::max(1.0, QApplication::font().pointSizeF() / 8);
        const auto edge = [&](int drawn) { return qRound(drawn * scale); };
        const auto box = [&](int x, int y, int w, int h) {
            return QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + w) - 1, edge(y + h) - 1));
        };
        Form2 about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.size(), QSize(edge(310), edge(152)));
        QCOMPARE(about.findChild<QLabel*>("Image1")->geometry(), box(8, 8, 88, 56));
        QCOMPARE(about.findChild<QLabel*>("Label1")->geometry(), box(100, 12, 181, 37));
        QCOMPARE(about.findChild<QLabel*>("Label2")->geometry(), box(12, 72, 205, 69));
        QCOMPARE(about.findChild<QPushButton*>("Command1")->geometry(), box(224, 96, 77, 37));
        const auto* image1 = about.findChild<QLabel*>("Image1");
        QCOMPARE(image1->pixmap().size(), QSize(edge(84), edge(52)));
        QVERIFY(image1->contentsRect().contains(
            QRect(QPoint(), image1->pixmap().size()).translated(image1->contentsRect().topLeft())));
    }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("hides");
        QTest::newRow("Enter on OK") << int(Qt::Key_Return) << true;
        QTest::newRow("Space on OK") << int(Qt::Key_Space) << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    }
    // OK holds the focus from the start; it is neither a default nor a cancel button.
    void keys() {
        QFETCH(int, key);
        QFETCH(bool, hides);
        Form2 about;
        about.show();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QCOMPARE(QApplication::focusWidget(), about.findChild<QPushButton*>("Command1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(about.isVisible(), !hides);
    }
};

QTEST_MAIN(Form2Test)
#include "form2_test.moc"
