// SPDX-License-Identifier: MIT
#include "ui/up_down.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QToolButton>
#include <algorithm>

#include "cleaning/clean_options.h"

namespace {

QToolButton* makeArrow(QWidget* parent, Qt::ArrowType arrow) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    // The spinner takes the focus as one control; its halves never do.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The arrows cover the whole spinner, so its focus mark is drawn on a pane above them that lets
// every click through.
class FocusMark : public QWidget {
  public:
    explicit FocusMark(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(parentWidget());
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
};

// A screen reader takes a plain widget for a pane; the spinner says it is a spin box, whose value
// is the number in its buddy box: as text, and as a number a screen reader can read and set.
class UpDownAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit UpDownAccessible(UpDown* spinner) : QAccessibleWidget(spinner, QAccessible::SpinBox) {}
    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Value) return QAccessibleWidget::text(kind);
        const QLineEdit* buddy = spinner()->buddy();
        return buddy ? buddy->text() : QString();
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return spinner()->shownValue(); }
    void setCurrentValue(const QVariant& value) override { spinner()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return spinner()->maximum(); }
    QVariant minimumValue() const override { return spinner()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

  private:
    UpDown* spinner() const { return static_cast<UpDown*>(widget()); }
};

QAccessibleInterface* accessibleUpDown(const QString& className, QObject* object) {
    if (className != QLatin1String("UpDown") || !object || !object->isWidgetType()) return nullptr;
    return new UpDownAccessible(static_cast<UpDown*>(object));
}

}  // namespace

UpDown::UpDown(QWidget* parent)
    : QWidget(parent),
      up_(makeArrow(this, Qt::UpArrow)),
      down_(makeArrow(this, Qt::DownArrow)),
      focusMark_(new FocusMark(this)) {
    static const bool described = (QAccessible::installFactory(accessibleUpDown), true);
    (void)described;
    up_->setObjectName("up");
    down_->setObjectName("down");
    up_->setAccessibleName(tr("Up"));
    down_->setAccessibleName(tr("Down"));
    focusMark_->setObjectName("focusMark");
    setFocusPolicy(Qt::TabFocus);
    connect(up_, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(down_, &QToolButton::clicked, this, &UpDown::stepDown);
}

void UpDown::setRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    value_ = std::clamp(value_, minimum_, maximum_);
}

// The number the buddy shows, when it shows one; the last stepped value otherwise.
int UpDown::shownValue() const {
    if (buddy_) {
        if (const auto typed = tidex::parseLinesToRemove(buddy_->text().toStdString())) return *typed;
    }
    return value_;
}

void UpDown::stepBy(int steps) {
    int start = value_;
    if (buddy_) {
        if (const auto typed = tidex::parseLinesToRemove(buddy_->text().toStdString()))
            start = std::clamp(*typed, minimum_, maximum_);
    }
    setValue(start + steps * step_);
}

void UpDown::setValue(int value) {
    const int next = std::clamp(value, minimum_, maximum_);
    const bool moved = next != value_;
    value_ = next;
    if (buddy_) buddy_->setText(QString::number(value_));
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value_);
        QAccessible::updateAccessibility(&event);
    }
    if (moved) emit changed();
}

void UpDown::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
            stepUp();
            break;
        case Qt::Key_Down:
            stepDown();
            break;
        default:
            QWidget::keyPressEvent(event);
    }
}

void UpDown::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    focusMark_->show();
    focusMark_->raise();
}

void UpDown::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    focusMark_->hide();
}

void UpDown::resizeEvent(QResizeEvent*) {
    // The upper half gets the odd pixel, as stacked arrows usually do.
    const int upper = (height() + 1) / 2;
    up_->setGeometry(0, 0, width(), upper);
    down_->setGeometry(0, upper, width(), height() - upper);
    focusMark_->setGeometry(rect());
}
