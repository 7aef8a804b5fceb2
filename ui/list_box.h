// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractScrollArea>
#include <QPointer>

class QAbstractItemModel;
class QPainter;

// A plain list of text lines over a model, for lists of tens of millions of lines: every row has
// the font's line height, so the view keeps no per-row layout at all (an item view's layout costs
// a few bytes and some time per row), scrolls by rows and asks the model only for the rows it
// shows. One row can be current; the arrow, page and Home/End keys and the mouse move it.
class ListBox : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit ListBox(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const { return model_; }

    int currentRow() const { return current_; }
    // The current row's text; empty while no row is current.
    QString currentText() const;
    void setCurrentRow(int row);
    // The first row in view.
    int topRow() const;
    // Where a row lies in the viewport, in view or not.
    QRect lineRect(int row) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    int rowCount() const;
    int rowHeight() const;
    int rowsInView() const;
    void updateScrollBars();
    void reset();
    void paintFocus(QPainter& painter);

    QPointer<QAbstractItemModel> model_;
    int current_ = -1;
};
