// SPDX-License-Identifier: MIT
#include "ui/data_list_model.h"

#include <climits>

int DataListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // Views count rows in int; a list longer than that shows its first INT_MAX lines.
    return list_.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(list_.size());
}

QVariant DataListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.parent().isValid()) return {};
    if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= list_.size()) return {};
    // The list views the written file; if another program has cut it short since, its lines are
    // gone, and reading them would fault.
    if (!list_.intact()) return {};
    const std::string_view line = list_.at(static_cast<std::size_t>(index.row()));
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}
