#pragma once

#include <QAccessible>
#include <QTableWidget>

// The result grid as designed: a fixed header row (the horizontal header) and
// fixed columns on the left that are drawn in the button face, never hold the
// current cell and never scroll sideways; cells that cannot be edited; the
// current cell always part of the selection; and only the keys a grid of
// cells has: moving the current cell and extending the selection.
//
// Its designed cell sizes come from dynamic properties of the form file:
// colWidths (without the grid line), defaultRowHeight, gridLineWidth and
// fixedCols. applyDesign() turns them into Qt's sections, which hold the
// grid line inside the cell.
//
// For screen readers: entering the grid announces the grid and then its
// current cell, as the grid's active descendant; a cell is announced as the
// focus only while the grid has the keyboard focus and shows the cell; a
// cell reads as its text without the spaces that place it; and new rows,
// rows that go and changed cells are announced in the events that Qt 6.4's
// AT-SPI bridge carries (it drops Qt's table model events).
class StringGrid : public QTableWidget {
    Q_OBJECT

public:
    explicit StringGrid(QWidget *parent = nullptr);

    void applyDesign();
    int fixedCols() const { return fixedCols_; }

    // The text of a cell within the grid's rows and columns, as the grid
    // shows it; outside them nothing changes. Cells are read, never edited;
    // the fixed ones are not even selected.
    void setCellText(int row, int column, const QString &text);

    // The part of the current cell in view, in the grid's own coordinates;
    // empty where its rows are scrolled away from it. The row's, from the
    // left edge of its fixed cells to the right edge of the current one.
    QRect currentCellInView() const;
    QRect currentRowInView() const;

    // The current cell in view, as a widget's cursor rectangle is in its
    // own coordinates (Qt's item views give it in their viewport's): a scroll
    // area that shows the focused widget shows the current cell.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;
    void updateGeometries() override;

private:
    QRect inView(QRect cell) const;
    int rowsShownHeight() const;
    void renewSelection();
    bool shows(const QModelIndex &cell) const;
    void announceCurrentCell();
    void announceFocus(const QModelIndex &cell);
    void announceCells(QAccessible::Event change, int firstRow, int lastRow, int firstColumn, int lastColumn);
    QPointF ontoTheCells(QPointF position) const;

    int fixedCols_ = 0;
    bool pressIgnored_ = false;
};
