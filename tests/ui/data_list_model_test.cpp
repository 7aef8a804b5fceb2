// SPDX-License-Identifier: MIT
#include "ui/data_list_model.h"

#include <QSignalSpy>
#include <QtTest>

class DataListModelTest : public QObject {
    Q_OBJECT

  private slots:
    // A view may ask about rows that a new result no longer has.
    void rowsOutsideTheListHaveNoData() {
        DataListModel model;
        model.beginResult();
        model.list().append("  0");
        model.list().append("SECTION");
        model.endResult();
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(1, 0).data().toString(), QString("SECTION"));
        QVERIFY(!model.data(model.index(2, 0)).isValid());
        QVERIFY(!model.data(model.index(-1, 0)).isValid());
        QVERIFY(!model.index(0, 0).data(Qt::EditRole).isValid());
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    }

    void eachResultResetsTheViews() {
        DataListModel model;
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.beginResult();
        model.list().append("EOF");
        model.endResult();
        QCOMPARE(reset.count(), 1);
    }
};

QTEST_MAIN(DataListModelTest)
#include "data_list_model_test.moc"
