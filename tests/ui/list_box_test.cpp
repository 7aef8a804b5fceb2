// SPDX-License-Identifier: MIT
#include "ui/list_box.h"

#include <QScrollBar>
#include <QtTest>

#include "ui/data_list_model.h"

namespace {

void fill(DataListModel& model, int lines) {
    model.beginResult();
    model.list().clear();
    for (int i = 0; i < lines; ++i) model.list().append(std::to_string(i));
    model.endResult();
}

}  // namespace

class ListBoxTest : public QObject {
    Q_OBJECT

  private slots:
    // A long result opens at its first line; its last line is one key away.
    void longListOpensAtTheTopAndReachesTheEnd() {
        DataListModel model;
        ListBox box;
        box.resize(341, 136);
        box.setModel(&model);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        fill(model, 3'000'000);
        QCOMPARE(box.topRow(), 0);
        QCOMPARE(box.currentRow(), -1);
        QTest::keyClick(&box, Qt::Key_End);
        QCOMPARE(box.currentRow(), 2'999'999);
        QCOMPARE(box.topRow(), box.verticalScrollBar()->maximum());
        QVERIFY(box.topRow() > 2'999'990);
        QTest::keyClick(&box, Qt::Key_Up);
        QCOMPARE(box.currentRow(), 2'999'998);

        // The next result starts at its top again, and never shows rows it does not have.
        fill(model, 5);
        QCOMPARE(box.topRow(), 0);
        QCOMPARE(box.currentRow(), -1);
        QCOMPARE(box.verticalScrollBar()->maximum(), 0);
        QTest::keyClick(&box, Qt::Key_PageDown);
        QCOMPARE(box.currentRow(), 4);
    }

    void clickMakesARowCurrent() {
        DataListModel model;
        ListBox box;
        box.resize(341, 136);
        box.setModel(&model);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        fill(model, 100);
        const int height = box.fontMetrics().height();
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, QPoint(10, 2 * height + 1));
        QCOMPARE(box.currentRow(), 2);
        fill(model, 1);
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, QPoint(10, 3 * height + 1));
        QCOMPARE(box.currentRow(), -1);
    }
};

QTEST_MAIN(ListBoxTest)
#include "list_box_test.moc"
