// SPDX-License-Identifier: MIT
#include "ui/form2.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

class Form2Test : public QObject {
    Q_OBJECT

  private slots:
    void looksAsDrawn() {
        Form2 about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.windowTitle(), QString("About Tidex"));
        QCOMPARE(about.size(), QSize(310, 152));
        // Sizable, unlike the main window.
        QVERIFY(about.minimumSize() != about.maximumSize());
        auto* label1 = about.findChild<QLabel*>("Label1");
        QCOMPARE(label1->text(), QString("Tidex - Ver 1.1"));
        QVERIFY(label1->alignment() & Qt::AlignHCenter);
        // The logo unstretched, two pixels inside its box on each side.
        auto* image1 = about.findChild<QLabel*>("Image1");
        QCOMPARE(image1->geometry(), QRect(8, 8, 88, 56));
        QCOMPARE(image1->pixmap().size(), QSize(84, 52));
        QVERIFY(!image1->hasScaledContents());
        QCOMPARE(about.findChild<QPushButton*>("Command1")->geometry(), QRect(224, 96, 77, 37));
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
