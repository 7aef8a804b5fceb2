// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QWidget>

#include <QLineEdit>
class QToolButton;

// The little spinner beside a text box: two stacked arrow buttons that step a number and write it
// into their buddy box. A click starts from the number the buddy holds, when it holds a whole
// number, so a typed value is stepped from where the user left it; anything else in the box is
// the user's business and stays unchecked.
class UpDown : public QWidget {
    Q_OBJECT
  public:
    explicit UpDown(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    void setSingleStep(int step) { step_ = step; }
    int value() const { return value_; }
    // The range, which a screen reader reads beside the value.
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    // Moves to the value, kept in range, and writes it into the buddy, as a click does.
    void setValue(int value);
    // What the user sees: the buddy's number when it holds one, else value().
    int shownValue() const;

    void setBuddy(QLineEdit* buddy) { buddy_ = buddy; }
    QLineEdit* buddy() const { return buddy_; }

    QSize sizeHint() const override { return {16, 19}; }

  public slots:
    void stepUp() { stepBy(1); }
    void stepDown() { stepBy(-1); }

  signals:
    // The value moved, by a click or an arrow key.
    void changed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void stepBy(int steps);

    QToolButton* up_;
    QToolButton* down_;
    QWidget* focusMark_;
    QPointer<QLineEdit> buddy_;
    int minimum_ = 0;
    int maximum_ = 10;
    int step_ = 1;
    int value_ = 0;
};
