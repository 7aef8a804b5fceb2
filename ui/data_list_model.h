// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractListModel>

#include "cleaning/clean_pass.h"  // DataList, the list a cleaning fills

// Shows the kept lines of the last cleaning. The lines stay in the core's data list; a row is
// turned into text only when the view asks for it, so a list of millions of lines opens at once.
class DataListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    // The list a cleaning fills. Change it only between beginResult() and endResult(), which tell
    // the view that every row may be new.
    tidex::DataList& list() { return list_; }
    void beginResult() { beginResetModel(); }
    void endResult() { endResetModel(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    tidex::DataList list_;
};
