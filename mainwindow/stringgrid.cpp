#include "stringgrid.h"

#include "active_descendant.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>

namespace {

// A cell as the designed grid draws it: filled, its text left-aligned 2 pixels
// in from the cell's left and top edges, clipped to the cell.
void paintCell(QPainter *painter, const QRect &cell, const QString &text, const QColor &background,
               const QColor &foreground, const QFont &font)
{
    painter->save();
    painter->setClipRect(cell);
    painter->fillRect(cell, background);
    painter->setFont(font);
    painter->setPen(foreground);
    painter->drawText(cell.topLeft() + QPoint(2, 2 + QFontMetrics(font).ascent()), text);
    painter->restore();
}

// Fixed cells in the button face colours, the others in the base colours;
// selected ones in the highlight colours, whether or not the grid has the
// focus. While the grid has the focus its current cell is drawn plain with a
// focus rectangle, so that a keyboard user sees where they are.
class GridCellDelegate : public QStyledItemDelegate {
public:
    GridCellDelegate(const StringGrid *grid) : QStyledItemDelegate(const_cast<StringGrid *>(grid)), grid_(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QPalette &palette = option.palette;
        const QPalette::ColorGroup group = QPalette::Active;
        const bool fixed = index.column() < grid_->fixedCols();
        const bool focused = !fixed && (option.state & QStyle::State_HasFocus);
        const bool highlighted = !fixed && !focused && (option.state & QStyle::State_Selected);
        const QColor background = fixed         ? palette.color(group, QPalette::Button)
                                  : highlighted ? palette.color(group, QPalette::Highlight)
                                                : palette.color(group, QPalette::Base);
        const QColor foreground = fixed         ? palette.color(group, QPalette::ButtonText)
                                  : highlighted ? palette.color(group, QPalette::HighlightedText)
                                                : palette.color(group, QPalette::Text);
        paintCell(painter, option.rect, index.data().toString(), background, foreground, option.font);
        if (focused) {
            // The dotted rectangle that grids of cells draw, a pixel on and
            // a pixel off, in the text's colour.
            painter->save();
            QPen dots(foreground, 1);
            dots.setDashPattern({1, 1});
            painter->setPen(dots);
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }

private:
    const StringGrid *grid_;
};

// A cell whose text for screen readers is its figure alone: the designed
// texts place the figures with leading spaces, which a braille line would
// show as they are.
class GridCell : public QTableWidgetItem {
public:
    QVariant data(int role) const override
    {
        if (role == Qt::AccessibleTextRole)
            return text().trimmed();
        return QTableWidgetItem::data(role);
    }
    QTableWidgetItem *clone() const override { return new GridCell(*this); }
};

// The fixed header row, which stays in view when the rows scroll, drawn like
// the fixed cells with a grid line below and right of each.
class GridHeader : public QHeaderView {
public:
    explicit GridHeader(QTableView *table) : QHeaderView(Qt::Horizontal, table), table_(table) {}

    // Its height is the designed row height and its sections are the
    // designed column widths (StringGrid::applyDesign fixes both): nothing of
    // its size comes from its texts, which QHeaderView would lay out again
    // in bold at every change of the grid, its font or its texts.
    QSize sizeHint() const override { return {length(), height()}; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        const int line = table_->showGrid() ? 1 : 0;
        const QRect cell = rect.adjusted(0, 0, -line, -line);
        painter->fillRect(rect, gridLineColor());
        paintCell(painter, cell, model()->headerData(logicalIndex, orientation()).toString(),
                  palette().color(QPalette::Active, QPalette::Button),
                  palette().color(QPalette::Active, QPalette::ButtonText), font());
    }

private:
    QColor gridLineColor() const
    {
        QStyleOptionViewItem option;
        option.initFrom(this);
        return QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    }

    const QTableView *table_;
};

} // namespace

StringGrid::StringGrid(QWidget *parent) : QTableWidget(parent)
{
    setHorizontalHeader(new GridHeader(this));
    setItemDelegate(new GridCellDelegate(this));
    // Rows that go away take the current cell back into range (the model
    // does that). Rows that come or go also fix the selection in place, so
    // that Shift could only add to it afterwards: it is renewed.
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &StringGrid::renewSelection);
    connect(model(), &QAbstractItemModel::rowsInserted, this, &StringGrid::renewSelection);
    // Qt's own events for rows and changed cells of a table never reach
    // AT-SPI in Qt 6.4; these do: new cells as children added to the grid,
    // cells that go, while they are still there, as children removed, and
    // changed ones as changed names. (Qt 6.4's bridge gives an added child
    // the index of its parent's child count and a removed one -1.)
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        announceCells(QAccessible::ObjectCreated, first, last, 0, columnCount() - 1);
    });
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                announceCells(QAccessible::ObjectDestroyed, first, last, 0, columnCount() - 1);
            });
    connect(model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                announceCells(QAccessible::NameChanged, topLeft.row(), bottomRight.row(), topLeft.column(),
                              bottomRight.column());
            });
}

void StringGrid::setCellText(int row, int column, const QString &text)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;
    if (QTableWidgetItem *cell = item(row, column)) {
        cell->setText(text);
        return;
    }
    // Whole before it goes in, so that the grid hears of one change.
    auto *cell = new GridCell;
    cell->setFlags(column < fixedCols_ ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    cell->setText(text);
    setItem(row, column, cell);
}

void StringGrid::applyDesign()
{
    fixedCols_ = property("fixedCols").toInt();

    // Qt draws a grid line inside its cell, so a section is the designed
    // cell size plus the line.
    const int line = property("gridLineWidth").toInt();
    const int rowHeight = property("defaultRowHeight").toInt() + line;
    const QStringList widths = property("colWidths").toStringList();
    QHeaderView *columns = horizontalHeader();
    QHeaderView *rows = verticalHeader();
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setFixedHeight(rowHeight);
    for (int column = 0; column < widths.size() && column < columnCount(); ++column)
        setColumnWidth(column, widths[column].toInt() + line);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(rowHeight);
    setCurrentCell(0, fixedCols_);
}

QRect StringGrid::inView(QRect cell) const
{
    cell &= viewport()->rect();
    return cell.isEmpty() ? QRect() : cell.translated(viewport()->mapTo(this, QPoint(0, 0)));
}

QRect StringGrid::currentCellInView() const
{
    return inView(visualRect(currentIndex()));
}

QRect StringGrid::currentRowInView() const
{
    const QModelIndex current = currentIndex();
    QRect row = visualRect(current);
    if (current.isValid() && fixedCols_ > 0)
        row |= visualRect(model()->index(current.row(), 0, current.parent()));
    return inView(row);
}

QVariant StringGrid::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query != Qt::ImCursorRectangle)
        return QTableWidget::inputMethodQuery(query);
    // Where no part of the current cell is in view (the grid too low for a
    // row), the whole grid, as for any widget.
    const QRect cell = currentCellInView();
    return cell.isEmpty() ? QWidget::inputMethodQuery(query) : QVariant(cell);
}

int StringGrid::rowsShownHeight() const
{
    // The part of the rows' viewport that lies within every widget the grid
    // sits in up to the window, as a scroll area that holds the grid cuts it.
    QRect shown = viewport()->rect();
    for (const QWidget *outer = viewport()->parentWidget(); outer; outer = outer->parentWidget()) {
        shown &= QRect(viewport()->mapFrom(outer, QPoint(0, 0)), outer->size());
        if (outer->isWindow())
            break;
    }
    return shown.isEmpty() ? viewport()->height() : shown.height();
}

QModelIndex StringGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // Page Up and Page Down move by the rows the window shows, as QTableView
    // does by those its own viewport shows: to the row that far above the
    // current one's bottom edge or below its top edge, or to the first or
    // last. A window lower than the grid would otherwise move the cell past
    // rows the user never saw.
    const QModelIndex current = currentIndex();
    if ((action == MovePageUp || action == MovePageDown) && current.isValid() && rowCount() > 0) {
        const int page = std::max(rowsShownHeight(), rowHeight(current.row()));
        const QRect cell = visualRect(current);
        int row = action == MovePageDown ? rowAt(cell.top() + page) : rowAt(cell.bottom() - page);
        if (row < 0)
            row = action == MovePageDown ? rowCount() - 1 : 0;
        return model()->index(row, current.column(), current.parent());
    }
    // Left, Home and Ctrl+Home stop at the first column that is not fixed.
    const QModelIndex index = QTableWidget::moveCursor(action, modifiers);
    if (index.isValid() && index.column() < fixedCols_ && fixedCols_ < columnCount())
        return model()->index(index.row(), fixedCols_, index.parent());
    return index;
}

void StringGrid::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        QTableWidget::keyPressEvent(event);
        break;
    default:
        // Nothing else means anything to a grid whose cells cannot be edited:
        // no search by typing, no select-all, no copy. The key goes on to the
        // window, as in a box that ignores it.
        event->ignore();
        break;
    }
}

void StringGrid::focusInEvent(QFocusEvent *event)
{
    QTableWidget::focusInEvent(event);
    // Entered from the keyboard, the grid shows its current cell, which the
    // mouse wheel may have scrolled away (a click picks a cell of its own,
    // and the cell under the pointer must stay where it is).
    switch (event->reason()) {
    case Qt::MouseFocusReason:
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        break;
    default:
        scrollTo(currentIndex());
        break;
    }
    // Qt announces the grid itself once this handler returns; the current
    // cell comes after that, so that a screen reader reads the grid and then
    // lands on the cell. (A plain table announces a cell only when it makes
    // the first one current on entry, before the table itself, which a
    // screen reader then reads alone.)
    QMetaObject::invokeMethod(this, &StringGrid::announceCurrentCell, Qt::QueuedConnection);
}

bool StringGrid::shows(const QModelIndex &cell) const
{
    // The window follows the grid's current cell (TForm1::showFocus), so
    // a cell the grid shows is one the window shows.
    return cell.isValid() && visualRect(cell).intersects(viewport()->rect());
}

void StringGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // QTableView's own handler announces every new current cell as the
    // focus and does nothing else: also when rows that go take the current
    // cell back while the grid does not have the focus (a screen reader
    // then left the calculate button for a cell out of view), and before
    // the cell is scrolled into view. Here the cell is announced after, and
    // only while the grid has the focus and shows the cell.
    QAbstractItemView::currentChanged(current, previous);
    if (hasFocus() && shows(current))
        announceFocus(current);
}

void StringGrid::announceCurrentCell()
{
    // Where the grid shows no row (before the first calculation it is too
    // low for one), the grid alone is announced.
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !shows(current) || !QAccessible::isActive())
        return;
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface *table = grid ? grid->tableInterface() : nullptr;
    QAccessibleInterface *cell = table ? table->cellAt(current.row(), current.column()) : nullptr;
    if (!cell)
        return;
    // As the grid's active descendant, so that a screen reader reads the
    // grid, announced just before, in full first; where that cannot be sent,
    // as the focus, which a screen reader reads at least.
    if (!announceActiveDescendant(grid, cell))
        announceFocus(current);
}

void StringGrid::announceFocus(const QModelIndex &cell)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface *table = grid ? grid->tableInterface() : nullptr;
    QAccessibleInterface *child = table ? table->cellAt(cell.row(), cell.column()) : nullptr;
    if (!child)
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(grid->indexOfChild(child));
    QAccessible::updateAccessibility(&focus);
}

void StringGrid::announceCells(QAccessible::Event change, int firstRow, int lastRow, int firstColumn,
                               int lastColumn)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface *table = grid ? grid->tableInterface() : nullptr;
    if (!table)
        return;
    for (int row = std::max(firstRow, 0); row <= lastRow && row < rowCount(); ++row) {
        for (int column = std::max(firstColumn, 0); column <= lastColumn && column < columnCount(); ++column) {
            if (QAccessibleInterface *cell = table->cellAt(row, column)) {
                QAccessibleEvent event(cell, change);
                QAccessible::updateAccessibility(&event);
            }
        }
    }
}

namespace {

// The event as the grid takes it: at `position`, and without Ctrl, which
// means nothing to a grid of cells (Qt would take it for Shift).
QMouseEvent plainMouseEvent(const QMouseEvent &event, const QPointF &position, const QWidget *viewport)
{
    return QMouseEvent(event.type(), position, viewport->mapToGlobal(position), event.button(), event.buttons(),
                       event.modifiers() & ~Qt::ControlModifier, event.pointingDevice());
}

} // namespace

void StringGrid::mousePressEvent(QMouseEvent *event)
{
    // A press on a fixed cell, or below the last row, takes the focus and
    // nothing else, up to its release: the current cell and the selection
    // stay, and no drag starts there.
    // Only the left button selects; the others just take the focus.
    const QModelIndex index = indexAt(event->position().toPoint());
    pressIgnored_ = event->button() != Qt::LeftButton || !index.isValid() || index.column() < fixedCols_;
    if (pressIgnored_) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QMouseEvent plain = plainMouseEvent(*event, event->position(), viewport());
    QTableWidget::mousePressEvent(&plain);
    event->setAccepted(plain.isAccepted());
}

void StringGrid::mouseMoveEvent(QMouseEvent *event)
{
    if (pressIgnored_ && event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    const QPointF position = event->buttons() != Qt::NoButton ? ontoTheCells(event->position()) : event->position();
    QMouseEvent plain = plainMouseEvent(*event, position, viewport());
    QTableWidget::mouseMoveEvent(&plain);
    event->setAccepted(plain.isAccepted());
}

void StringGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (std::exchange(pressIgnored_, false)) {
        event->accept();
        return;
    }
    QMouseEvent plain = plainMouseEvent(*event, ontoTheCells(event->position()), viewport());
    QTableWidget::mouseReleaseEvent(&plain);
    event->setAccepted(plain.isAccepted());
}

QPointF StringGrid::ontoTheCells(QPointF position) const
{
    // A drag that leaves the cells, over the fixed columns, past the last
    // column, above the rows in view (over the header or beyond the grid)
    // or below the last row, selects as far as the cells go there: off the
    // cells Qt would select nothing, not even the current cell.
    if (columnCount() <= fixedCols_ || rowCount() == 0)
        return position;
    const int left = columnViewportPosition(fixedCols_);
    const int right = columnViewportPosition(columnCount() - 1) + columnWidth(columnCount() - 1) - 1;
    const int top = qMax(0, rowViewportPosition(0));
    const int bottom = rowViewportPosition(rowCount() - 1) + rowHeight(rowCount() - 1) - 1;
    position.setX(qBound<qreal>(left, position.x(), right));
    if (position.y() > bottom && bottom >= 0)
        position.setY(bottom);
    if (position.y() < top)
        position.setY(top);
    return position;
}

void StringGrid::updateGeometries()
{
    // Never a sideways scroll: the fixed column and the header keep their
    // place and width, and what does not fit of the last column is clipped.
    QTableWidget::updateGeometries();
    horizontalScrollBar()->setRange(0, 0);
}

void StringGrid::renewSelection()
{
    // As the one rectangle that Shift with the arrows or a click reshapes,
    // with the current cell in it.
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    QItemSelection selection = selectionModel()->selection();
    if (!selectionModel()->isSelected(current))
        selection = QItemSelection(current, current);
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QItemSelectionModel::SelectionFlags StringGrid::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    // Ctrl says where Home and End go, not how the selection follows: that
    // is Shift's alone, so Ctrl+Shift+End selects on to the last row.
    if (event && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (key->modifiers() & Qt::ControlModifier) {
            const QKeyEvent plain(QEvent::KeyPress, key->key(), key->modifiers() & ~Qt::ControlModifier);
            return QTableWidget::selectionCommand(index, &plain);
        }
    }
    return QTableWidget::selectionCommand(index, event);
}
