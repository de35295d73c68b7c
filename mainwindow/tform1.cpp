// Before tform1.h: the generated setupUi() names its parameter after the
// window, which would shadow the global Form1.
#include "ui_tform1.h"

#include "tform1.h"

#include "application.h"
#include "fit_text.h"
#include "fretcalc/fret_table.h"
#include "outer_frame.h"
#include "png_icon.h"

#include <QLocale>

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>())
{
    if (!Form1)
        Form1 = this;
    ui->setupUi(this);
    applyPixelFonts();
    ui->StringGrid1->applyDesign();
    setCloseGlyph();
    readDecimalSeparator();
    // Placed where it was designed, frame included; held on the work area
    // after a calculation.
    outerFrame_ = new OuterFrame(this, property("designedFrameGeometry").toRect());

    updateScrollRange();
    connect(ui->Button1, &QPushButton::clicked, this, [this] { Application::runHandler([this] { Button1Click(); }); });
    ui->Button1->setFocus();
    FormCreate();
    fitTextsToControls(this);
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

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
    // Rows from a longer table go away, and the current cell with them comes
    // back into range; otherwise it stays where the user put it.
    StringGrid *grid = ui->StringGrid1;
    grid->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < grid->rowCount(); ++row) {
        const fretcalc::FretRow &fret = rows[static_cast<std::size_t>(row)];
        for (const auto &[column, text] : {std::pair{0, &fret.numberText}, std::pair{1, &fret.distanceText}}) {
            QTableWidgetItem *item = grid->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                // Cells are read, never edited; the fixed ones are not even selected.
                item->setFlags(column < grid->fixedCols() ? Qt::ItemIsEnabled
                                                          : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                grid->setItem(row, column, item);
            }
            item->setText(QString::fromStdString(*text));
        }
    }

    grid->resize(grid->width(), 630);
    grid->resize(365, grid->height());
    updateScrollRange();
    // Last, so that the grid's new size never shows inside the old window:
    // painting waits until the window stands on the work area.
    outerFrame_->holdWorkArea();
}

void TForm1::applyPixelFonts()
{
    // Font sizes are designed in points at 96 pixels per inch, and the
    // controls in pixels: keep the fonts in pixels too, so that texts keep
    // fitting their controls at any logical DPI. A designed family that is
    // not installed is named by the one standing in for it, so that no later
    // lookup searches for the missing one first.
    QList<QWidget *> widgets = findChildren<QWidget *>();
    widgets.prepend(this);
    for (QWidget *widget : widgets) {
        QFont font = widget->font();
        if (widget->testAttribute(Qt::WA_SetFont) && font.pointSizeF() > 0) {
            font.setPixelSize(qRound(font.pointSizeF() * 96 / 72));
            if (const QString family = QFont::substitute(font.family()); family != font.family())
                font.setFamily(family);
            widget->setFont(font);
        }
    }
}

void TForm1::setCloseGlyph()
{
    // The close glyph of a button of kind bkClose, designed at 16 pixels;
    // its larger drawings go with it, so that it stays sharp at device pixel
    // ratios of 1.5 and 2, and are read only there.
    ui->BitBtn1->setIcon(pngIcon(QStringLiteral(":/icons/close-%1.png"), {16, 24, 32}));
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
        Application::runHandler([this] { readDecimalSeparator(); });
    QWidget::changeEvent(event);
}
