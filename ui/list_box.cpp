#include "ui/list_box.h"

#include <QAbstractItemModel>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <algorithm>

namespace {
constexpr int kTextMargin = 2;

// A screen reader takes a scroll area for a pane; the list says it is a list, whose value is the
// current row's text, told again whenever the current row changes.
class ListBoxAccessible : public QAccessibleWidget {
  public:
    explicit ListBoxAccessible(ListBox* list) : QAccessibleWidget(list, QAccessible::List) {}
    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Value) return QAccessibleWidget::text(kind);
        return static_cast<const ListBox*>(widget())->currentText();
    }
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
    }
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
