#pragma once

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
class StringGrid : public QTableWidget {
    Q_OBJECT

public:
    explicit StringGrid(QWidget *parent = nullptr);

    void applyDesign();
    int fixedCols() const { return fixedCols_; }

    // The current cell in the grid's own coordinates, as a widget's cursor
    // rectangle is (Qt's item views give it in their viewport's): a scroll
    // area that shows the focused widget shows the current cell.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;
    void updateGeometries() override;

private:
    void renewSelection();
    QPointF ontoTheCells(QPointF position) const;

    int fixedCols_ = 0;
    bool pressIgnored_ = false;
};
