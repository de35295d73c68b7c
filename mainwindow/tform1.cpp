// Before tform1.h: the generated setupUi() names its parameter after the
// window, which would shadow the global Form1.
#include "ui_tform1.h"

#include "tform1.h"

#include "application.h"
#include "fit_text.h"
#include "fretcalc/fret_table.h"
#include "outer_frame.h"
#include "png_icon.h"
#include "start_place.h"

#include <QApplication>
#include <QLocale>
#include <QScrollBar>

#include <algorithm>

TForm1 *Form1 = nullptr;

namespace {

// Room left beside what the client area scrolls to show, where the view has
// it, as QScrollArea::ensureWidgetVisible() leaves.
constexpr int kShowMargin = 50;

// The scroll value, on one axis, at which a view of `length` pixels shows
// [wantedFirst, wantedLast] of its content, or where that is longer than the
// view, [neededFirst, neededLast] within it: unchanged where the view at
// `value` shows it already, else moved just enough, with up to kShowMargin
// pixels beside it where there is room; the start of what is needed where
// even that is longer than the view.
int scrollToShow(int value, int length, int neededFirst, int neededLast, int wantedFirst, int wantedLast)
{
    const auto shows = [&](int first, int last) { return first >= value && last < value + length; };
    const auto fits = [&](int first, int last) { return last - first + 1 <= length; };
    const auto moveToShow = [&](int first, int last) {
        const int room = std::min(kShowMargin, (length - (last - first + 1)) / 2);
        if (first - room < value)
            return first - room;
        if (last + room >= value + length)
            return last + room - length + 1;
        return value;
    };
    if (length <= 0 || shows(wantedFirst, wantedLast))
        return value;
    if (fits(wantedFirst, wantedLast))
        return moveToShow(wantedFirst, wantedLast);
    if (shows(neededFirst, neededLast))
        return value;
    if (fits(neededFirst, neededLast))
        return moveToShow(neededFirst, neededLast);
    return neededFirst;
}

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>())
{
    if (!Form1)
        Form1 = this;
    // A QLineEdit lays out its text once in the application's font before it
    // takes its parent's, and the controls are made on a client area that
    // has no parent yet: while they are made, the application's font is the
    // one that stands in for the designed one, so that no other is loaded.
    const QFont applicationFont = QApplication::font();
    QFont designedFont(QFont::substitute(QStringLiteral("MS Sans Serif")));
    designedFont.setPixelSize(11);
    QApplication::setFont(designedFont);
    ui->setupUi(this);
    QApplication::setFont(applicationFont);
    applyPixelFonts();
    ui->StringGrid1->applyDesign();
    setCloseGlyph();
    readDecimalSeparator();
    // Placed where it was designed, frame included, or moved in just enough
    // where that reaches past the work area (as at large scales); held on
    // the work area after a calculation.
    const QRect designed = property("designedFrameGeometry").toRect();
    outerFrame_ = new OuterFrame(this, startPlace(designed, startWorkArea(designed)));

    // The scroll bars paint all of their rectangle: filled first, they count
    // as opaque, so that when the whole window is to be painted again Qt
    // paints them once, not once for the window's own strip beside the
    // client area and once more for themselves.
    ui->clientScrollArea->verticalScrollBar()->setAutoFillBackground(true);
    ui->clientScrollArea->horizontalScrollBar()->setAutoFillBackground(true);
    updateScrollRange();
    // The client area scrolls to keep the focus in view: the focused
    // control, and in the grid its current cell with its fret number,
    // however the focus or the cell moved or the view changed (as when the
    // window takes the work area and the scroll bars come); and never by
    // keys.
    ui->clientScrollArea->installEventFilter(this);
    const QScrollArea *area = ui->clientScrollArea;
    for (const QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
        connect(bar, &QScrollBar::rangeChanged, this, [this]() noexcept { showFocus(QApplication::focusWidget()); });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) noexcept { showFocus(now); });
    connect(ui->StringGrid1, &QTableWidget::currentCellChanged, this,
            [this]() noexcept { showFocus(QApplication::focusWidget()); });
    connect(ui->Button1, &QPushButton::clicked, this, [this] { Application::runHandler([this] { Button1Click(); }); });
    ui->Button1->setFocus();
    FormCreate();
    fitTextsToControls(this);
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
    // The controls go after this destructor, and the focus with them: the
    // window is no TForm1 by then to show it.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    disconnect(ui->StringGrid1, nullptr, this, nullptr);
    ui->clientScrollArea->removeEventFilter(this);
    disconnect(ui->clientScrollArea->horizontalScrollBar(), nullptr, this, nullptr);
    disconnect(ui->clientScrollArea->verticalScrollBar(), nullptr, this, nullptr);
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
        grid->setCellText(row, 0, QString::fromStdString(fret.numberText));
        grid->setCellText(row, 1, QString::fromStdString(fret.distanceText));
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

void TForm1::showFocus(QWidget *focus)
{
    if (!focus || !ui->clientArea->isAncestorOf(focus))
        return;
    // The focused control; in the grid, the part of its current cell in
    // view, and with it, where the width in view has room, the fret number
    // of its row, which stays at the grid's left edge.
    QRect needed = focus->rect();
    QRect wanted = needed;
    if (focus == ui->StringGrid1) {
        if (const QRect cell = ui->StringGrid1->currentCellInView(); !cell.isEmpty()) {
            needed = cell;
            wanted = ui->StringGrid1->currentRowInView();
        }
    }
    const QPoint offset = focus->mapTo(ui->clientArea, QPoint(0, 0));
    showInClientArea(needed.translated(offset), wanted.translated(offset));
}

void TForm1::showInClientArea(const QRect &needed, const QRect &wanted)
{
    // The window's layout is always left to right, so a scroll value is the
    // client area's offset in its viewport.
    const QScrollArea *area = ui->clientScrollArea;
    const QPoint at = -ui->clientArea->pos();
    const QSize view = area->viewport()->size();
    area->horizontalScrollBar()->setValue(
        scrollToShow(at.x(), view.width(), needed.left(), needed.right(), wanted.left(), wanted.right()));
    area->verticalScrollBar()->setValue(
        scrollToShow(at.y(), view.height(), needed.top(), needed.bottom(), wanted.top(), wanted.bottom()));
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The client area scrolls to show the focus, never away from it: the
    // keys a scroll area takes for itself (the arrows, Page Up and Page Down
    // that the focused control has no use for) go on to the window, as keys
    // that nothing takes. Scrolled by them, the client area showed no
    // control at all, and Enter pressed a button the user could not see.
    if (watched == ui->clientScrollArea && event->type() == QEvent::KeyPress) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange)
        Application::runHandler([this] { readDecimalSeparator(); });
    QWidget::changeEvent(event);
}
