// SPDX-License-Identifier: MIT
#include "ui/list_box.h"

#include <QAbstractItemModel>
#include <QAccessibleWidget>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <algorithm>

namespace {
constexpr int kTextMargin = 2;

class ListBoxAccessible;

// One line of the list as a screen reader sees it: a list item that knows its row. Lines are made
// only when a screen reader asks for them, and forgotten when the list gets a new result.
class ListBoxLine : public QAccessibleInterface, public QAccessibleTableCellInterface {
  public:
    ListBoxLine(ListBox* list, int row) : list_(list), row_(row) {}

    bool isValid() const override { return list_ && list_->model() && row_ < list_->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid() || (kind != QAccessible::Name && kind != QAccessible::Value)) return {};
        return list_->model()->index(row_, 0).data().toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = state.focusable = true;
        if (!isValid()) return state;
        state.selected = isSelected();
        state.focused = state.selected && list_->hasFocus();
        state.invisible = !rect().isValid();
        return state;
    }
    // On screen while the line is in view; an empty rectangle otherwise.
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect line = list_->lineRect(row_).intersected(list_->viewport()->rect());
        if (line.isEmpty()) return {};
        return {list_->viewport()->mapToGlobal(line.topLeft()), line.size()};
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this)
                                                       : nullptr;
    }

    bool isSelected() const override { return list_ && list_->currentRow() == row_; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

  private:
    QPointer<ListBox> list_;
    int row_;
};

// A screen reader takes a scroll area for a pane; the list says it is a list of one column, whose
// rows are the lines and whose one selected row is the current line. Its value is the current
// line's text, told again whenever the current row changes.
class ListBoxAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    explicit ListBoxAccessible(ListBox* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~ListBoxAccessible() override { forgetLines(); }

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Value) return QAccessibleWidget::text(kind);
        return list()->currentText();
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The lines come first; the scroll bars follow them.
    int childCount() const override { return rowCount() + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0) return nullptr;
        if (index < rowCount()) return cellAt(index, 0);
        return QAccessibleWidget::child(index - rowCount());
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (child->role() == QAccessible::ListItem && child->parent() == this) {
            auto* line = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
            if (line) return line->rowIndex();
        }
        const int other = QAccessibleWidget::indexOfChild(child);
        return other < 0 ? -1 : rowCount() + other;
    }
    QAccessibleInterface* focusChild() const override {
        const int row = list()->currentRow();
        return row >= 0 && list()->hasFocus() ? cellAt(row, 0) : nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (column != 0 || row < 0 || row >= rowCount()) return nullptr;
        auto found = lines_.constFind(row);
        if (found != lines_.constEnd()) return QAccessible::accessibleInterface(*found);
        auto* line = new ListBoxLine(list(), row);
        lines_.insert(row, QAccessible::registerAccessibleInterface(line));
        return line;
    }
    int selectedCellCount() const override { return selectedRowCount(); }
    QList<QAccessibleInterface*> selectedCells() const override {
        const int row = list()->currentRow();
        if (row < 0) return {};
        return {cellAt(row, 0)};
    }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return list()->currentRow() >= 0 ? 1 : 0; }
    int columnCount() const override { return 1; }
    int rowCount() const override { return list()->model() ? list()->model()->rowCount() : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        if (list()->currentRow() < 0) return {};
        return {list()->currentRow()};
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return row >= 0 && row == list()->currentRow(); }
    // One row is current at a time: selecting a row makes it current; none can be unselected.
    bool selectRow(int row) override {
        if (row < 0 || row >= rowCount()) return false;
        list()->setCurrentRow(row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Every change of the rows is a new result: the lines a screen reader holds are gone.
    void modelChange(QAccessibleTableModelChangeEvent*) override { forgetLines(); }

  private:
    ListBox* list() const { return static_cast<ListBox*>(widget()); }
    void forgetLines() {
        for (QAccessible::Id id : std::as_const(lines_)) QAccessible::deleteAccessibleInterface(id);
        lines_.clear();
    }

    mutable QHash<int, QAccessible::Id> lines_;
};

QAccessibleInterface* accessibleListBox(const QString& className, QObject* object) {
    if (className != QLatin1String("ListBox") || !object || !object->isWidgetType()) return nullptr;
    return new ListBoxAccessible(static_cast<ListBox*>(object));
}

}  // namespace

ListBox::ListBox(QWidget* parent) : QAbstractScrollArea(parent) {
    static const bool described = (QAccessible::installFactory(accessibleListBox), true);
    (void)described;
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(8);
}

void ListBox::setModel(QAbstractItemModel* model) {
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        connect(model_, &QAbstractItemModel::modelReset, this, &ListBox::reset);
        connect(model_, &QAbstractItemModel::rowsInserted, this, &ListBox::updateScrollBars);
        connect(model_, &QAbstractItemModel::rowsRemoved, this, &ListBox::reset);
    }
    reset();
}

int ListBox::rowCount() const {
    return model_ ? model_->rowCount() : 0;
}
int ListBox::rowHeight() const {
    return std::max(1, fontMetrics().height());
}
int ListBox::rowsInView() const {
    return std::max(1, viewport()->height() / rowHeight());
}
int ListBox::topRow() const {
    return verticalScrollBar()->value();
}

// A new result opens at its first line with no row current.
void ListBox::reset() {
    current_ = -1;
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void ListBox::updateScrollBars() {
    verticalScrollBar()->setRange(0, std::max(0, rowCount() - rowsInView()));
    verticalScrollBar()->setPageStep(rowsInView());
    // Wide enough for the widest line in view; lines are short in a drawing.
    int widest = 0;
    const int top = topRow();
    const int end = std::min(rowCount(), top + rowsInView() + 1);
    for (int row = top; row < end; ++row)
        widest = std::max(widest, fontMetrics().horizontalAdvance(model_->index(row, 0).data().toString()));
    const int overflow = widest + 2 * kTextMargin - viewport()->width();
    horizontalScrollBar()->setRange(0, std::max({0, overflow, horizontalScrollBar()->value()}));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void ListBox::setCurrentRow(int row) {
    if (rowCount() == 0) return;
    current_ = std::clamp(row, 0, rowCount() - 1);
    // Bring the current row into view.
    if (current_ < topRow())
        verticalScrollBar()->setValue(current_);
    else if (current_ >= topRow() + rowsInView())
        verticalScrollBar()->setValue(current_ - rowsInView() + 1);
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, currentText());
        QAccessible::updateAccessibility(&event);
        // The line itself takes the focus a screen reader follows, and is read out.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
        if (QAccessibleInterface* line = list->tableInterface()->cellAt(current_, 0)) {
            QAccessibleEvent selection(line, QAccessible::Selection);
            QAccessible::updateAccessibility(&selection);
            if (hasFocus()) {
                QAccessibleEvent focus(line, QAccessible::Focus);
                QAccessible::updateAccessibility(&focus);
            }
        }
    }
}

QRect ListBox::lineRect(int row) const {
    return {0, (row - topRow()) * rowHeight(), viewport()->width(), rowHeight()};
}

QString ListBox::currentText() const {
    if (!model_ || current_ < 0 || current_ >= rowCount()) return {};
    return model_->index(current_, 0).data().toString();
}

void ListBox::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int height = rowHeight();
    const int top = topRow();
    const int end = std::min(rowCount(), top + rowsInView() + 1);
    const int left = kTextMargin - horizontalScrollBar()->value();
    const QPalette& colours = palette();
    for (int row = top; row < end; ++row) {
        const QRect line(0, (row - top) * height, viewport()->width(), height);
        const bool current = row == current_;
        if (current) painter.fillRect(line, colours.brush(QPalette::Highlight));
        painter.setPen(colours.color(current ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(line.adjusted(left, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         model_->index(row, 0).data().toString());
    }
    if (hasFocus()) paintFocus(painter);
}

// Around the current row, as a list box marks its focus; around the whole list while no row is
// current, so the mark shows on an empty list too.
void ListBox::paintFocus(QPainter& painter) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = viewport()->rect();
    option.backgroundColor = palette().color(QPalette::Base);
    if (current_ >= 0) {
        if (current_ < topRow() || current_ > topRow() + rowsInView()) return;
        option.rect = QRect(0, (current_ - topRow()) * rowHeight(), viewport()->width(), rowHeight());
        option.backgroundColor = palette().color(QPalette::Highlight);
    }
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void ListBox::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void ListBox::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void ListBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ListBox::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateScrollBars();
}

void ListBox::keyPressEvent(QKeyEvent* event) {
    const int page = rowsInView();
    switch (event->key()) {
        case Qt::Key_Up:
            setCurrentRow(current_ - 1);
            break;
        case Qt::Key_Down:
            setCurrentRow(current_ + 1);
            break;
        case Qt::Key_PageUp:
            setCurrentRow(current_ - page);
            break;
        case Qt::Key_PageDown:
            setCurrentRow(current_ + page);
            break;
        case Qt::Key_Home:
            setCurrentRow(0);
            break;
        case Qt::Key_End:
            setCurrentRow(rowCount() - 1);
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
}

void ListBox::mousePressEvent(QMouseEvent* event) {
    const int row = topRow() + event->position().toPoint().y() / rowHeight();
    if (row < rowCount()) setCurrentRow(row);
    QAbstractScrollArea::mousePressEvent(event);
}
