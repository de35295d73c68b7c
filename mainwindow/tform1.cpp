// Before tform1.h: the generated setupUi() names its parameter after the
// window, which would shadow the global Form1.
#include "ui_tform1.h"

#include "tform1.h"

#include "fret_table.h"
#include "outer_frame.h"

#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QStyledItemDelegate>

TForm1 *Form1 = nullptr;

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

// The grid's cells: fixed ones in the button face colour, the others in the
// base colour, selected ones in the highlight colours whether or not the grid
// has the focus.
class GridCellDelegate : public QStyledItemDelegate {
public:
    GridCellDelegate(int fixedCols, QObject *parent) : QStyledItemDelegate(parent), fixedCols_(fixedCols) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QPalette &palette = option.palette;
        const QPalette::ColorGroup group = QPalette::Active;
        const bool fixed = index.column() < fixedCols_;
        const bool selected = !fixed && (option.state & QStyle::State_Selected);
        const QColor background = fixed      ? palette.color(group, QPalette::Button)
                                  : selected ? palette.color(group, QPalette::Highlight)
                                             : palette.color(group, QPalette::Base);
        const QColor foreground = fixed      ? palette.color(group, QPalette::ButtonText)
                                  : selected ? palette.color(group, QPalette::HighlightedText)
                                             : palette.color(group, QPalette::Text);
        paintCell(painter, option.rect, index.data().toString(), background, foreground, option.font);
    }

private:
    int fixedCols_;
};

// The grid's fixed header row, which stays in view when the rows scroll,
// drawn like the fixed cells with a grid line below and right of each.
class GridHeader : public QHeaderView {
public:
    explicit GridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        const int line = gridLine();
        const QRect cell = rect.adjusted(0, 0, -line, -line);
        painter->fillRect(rect, gridLineColor());
        paintCell(painter, cell, model()->headerData(logicalIndex, orientation()).toString(),
                  palette().color(QPalette::Active, QPalette::Button),
                  palette().color(QPalette::Active, QPalette::ButtonText), font());
    }

private:
    int gridLine() const
    {
        const auto *table = qobject_cast<const QTableView *>(parentWidget());
        return table && table->showGrid() ? 1 : 0;
    }
    QColor gridLineColor() const
    {
        QStyleOptionViewItem option;
        option.initFrom(this);
        return QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    }
};

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>())
{
    ui->setupUi(this);
    applyPixelFonts();
    applyDesignedGrid();
    addCloseGlyphSizes();
    readDecimalSeparator();
    // Placed where it was designed, frame included; held on the work area
    // after a calculation.
    outerFrame_ = new OuterFrame(this, property("designedFrameGeometry").toRect());

    updateScrollRange();
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    ui->Button1->setFocus();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    ui->StringGrid1->horizontalHeaderItem(0)->setText(QStringLiteral(" Лады"));
    ui->StringGrid1->horizontalHeaderItem(1)->setText(QStringLiteral(" Расстояние от верхнего порожка"));
}

void TForm1::Button1Click()
{
    const std::vector<fretcalc::FretRow> rows = fretcalc::CalculateFretTable(
        ui->Edit1->text().toStdString(), ui->Edit2->text().toStdString(), decimalSeparator_);

    // The header row is the grid's header, so fret i sits in row i - 1 here.
    QTableWidget *grid = ui->StringGrid1;
    grid->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < grid->rowCount(); ++row) {
        const fretcalc::FretRow &fret = rows[static_cast<std::size_t>(row)];
        for (const auto &[column, text] : {std::pair{0, &fret.numberText}, std::pair{1, &fret.distanceText}}) {
            QTableWidgetItem *item = grid->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                if (column == 0)
                    item->setFlags(Qt::ItemIsEnabled); // a fixed cell: never selected
                grid->setItem(row, column, item);
            }
            item->setText(QString::fromStdString(*text));
        }
    }

    grid->resize(grid->width(), 630);
    grid->resize(365, grid->height());
    grid->setCurrentCell(0, 1);
    updateScrollRange();
    // Last, so that the grid's new size never shows inside the old window:
    // painting waits until the window stands on the work area.
    outerFrame_->holdWorkArea();
}

void TForm1::applyPixelFonts()
{
    // Font sizes are designed in points at 96 pixels per inch, and the
    // controls in pixels: keep the fonts in pixels too, so that texts keep
    // fitting their controls at any logical DPI.
    QList<QWidget *> widgets = findChildren<QWidget *>();
    widgets.prepend(this);
    for (QWidget *widget : widgets) {
        QFont font = widget->font();
        if (widget->testAttribute(Qt::WA_SetFont) && font.pointSizeF() > 0) {
            font.setPixelSize(qRound(font.pointSizeF() * 96 / 72));
            widget->setFont(font);
        }
    }
}

void TForm1::addCloseGlyphSizes()
{
    // The close glyph is designed at 16 pixels; its larger drawings go with
    // it, so that it stays sharp at device pixel ratios of 1.5 and 2.
    QIcon glyph = ui->BitBtn1->icon();
    for (const int size : {24, 32})
        glyph.addFile(QStringLiteral(":/icons/close-%1.png").arg(size), QSize(size, size));
    ui->BitBtn1->setIcon(glyph);
}

void TForm1::applyDesignedGrid()
{
    QTableWidget *grid = ui->StringGrid1;
    grid->setHorizontalHeader(new GridHeader(grid));
    grid->setItemDelegate(new GridCellDelegate(grid->property("fixedCols").toInt(), grid));

    // Qt draws a grid line inside its cell, so a section is the designed
    // cell size plus the line.
    const int line = grid->property("gridLineWidth").toInt();
    const int rowHeight = grid->property("defaultRowHeight").toInt() + line;
    const QStringList widths = grid->property("colWidths").toStringList();
    QHeaderView *columns = grid->horizontalHeader();
    QHeaderView *rows = grid->verticalHeader();
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setHighlightSections(false);
    columns->setFixedHeight(rowHeight);
    for (int column = 0; column < widths.size() && column < grid->columnCount(); ++column)
        grid->setColumnWidth(column, widths[column].toInt() + line);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(rowHeight);
    grid->setCurrentCell(0, 1);
}

void TForm1::readDecimalSeparator()
{
    const QString separator = locale().decimalPoint();
    decimalSeparator_ = separator.isEmpty() ? std::string(".") : QString(separator.front()).toStdString();
}

void TForm1::updateScrollRange()
{
    // The client area scrolls when a control reaches beyond it: its minimum
    // is the extent of the controls, and the scroll area shows bars below it.
    QRect extent;
    for (QWidget *child : ui->clientArea->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        extent |= child->geometry();
    ui->clientArea->setMinimumSize(extent.right() + 1, extent.bottom() + 1);
}

void TForm1::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange)
        readDecimalSeparator();
    QWidget::changeEvent(event);
}
