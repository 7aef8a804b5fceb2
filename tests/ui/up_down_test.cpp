// SPDX-License-Identifier: MIT
#include "ui/up_down.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

class UpDownTest : public QObject {
    Q_OBJECT

  private slots:
    void steps_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("arrows");  // u and d, in order
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("changes");
        QTest::newRow("up from 0") << "0"
                                   << "u"
                                   << "1" << 1;
        QTest::newRow("from a typed number") << "5"
                                             << "uu"
                                             << "7" << 2;
        QTest::newRow("blanks around the number") << " 7 "
                                                  << "d"
                                                  << "6" << 1;
        QTest::newRow("stops at 10") << "9"
                                     << "uu"
                                     << "10" << 1;
        QTest::newRow("stops at 0") << "0"
                                    << "d"
                                    << "0" << 0;
        QTest::newRow("a number above the range") << "50"
                                                  << "d"
                                                  << "9" << 1;
        QTest::newRow("text that is no number") << "abc"
                                                << "u"
                                                << "1" << 1;
        QTest::newRow("a fraction is no whole number") << "2.5"
                                                       << "u"
                                                       << "1" << 1;
    }
    void steps() {
        QFETCH(QString, typed);
        QFETCH(QString, arrows);
        QWidget frame;
        QLineEdit box("0", &frame);
        UpDown spinner(&frame);
        spinner.setRange(0, 10);
        spinner.setBuddy(&box);
        spinner.setGeometry(32, 0, 16, 19);
        box.setText(typed);
        QSignalSpy changed(&spinner, &UpDown::changed);
        for (QChar arrow : arrows)
            QTest::mouseClick(spinner.findChild<QWidget*>(arrow == 'u' ? "up" : "down"), Qt::LeftButton);
        QTEST(box.text(), "shown");
        QTEST(int(changed.count()), "changes");
    }

    void arrowKeysStepWhenFocused() {
        QLineEdit box("3");
        UpDown spinner;
        spinner.setBuddy(&box);
        QTest::keyClick(&spinner, Qt::Key_Up);
        QCOMPARE(box.text(), QString("4"));
        QTest::keyClick(&spinner, Qt::Key_Down);
        QTest::keyClick(&spinner, Qt::Key_Down);
        QCOMPARE(box.text(), QString("2"));
    }

    void disabledSpinnerDoesNotStep() {
        QLineEdit box("3");
        UpDown spinner;
        spinner.setBuddy(&box);
        spinner.resize(16, 19);
        spinner.setEnabled(false);
        QTest::mouseClick(spinner.findChild<QWidget*>("up"), Qt::LeftButton);
        QCOMPARE(box.text(), QString("3"));
    }
};

QTEST_MAIN(UpDownTest)
#include "up_down_test.moc"
