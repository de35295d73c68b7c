// The window under Qt's offscreen platform: its designed look, the calculate
// command, the keys, the work-area hold and the error box.

#include "application.h"
#include "box_watch.h"
#include "designed_layout.h"
#include "edit_box.h"
#include "test_support.h"
#include "tform1.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QHeaderView>
#include <QKeyCombination>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>

using fretboard::testing::SeenBox;
using fretboard::testing::watchBox;

// Each test drives a freshly built window with synthetic keys, clicks and setters, then reads back
// what its widgets show. Qt Test runs init and cleanup around every data row; a slot ending in
// _data runs before init and fills the table that QFETCH reads, so it must not touch form_. The
// tests reach widgets by object name through control and press the button through calculate. With
// the starting texts 648 and 24, a calculation gives 24 rows, where the untouched grid has 4. The
// default locale and the environment belong to the whole process, so the tests that change them
// put them back.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlsAsDesigned_data();
    void controlsAsDesigned();
    void windowAsDesigned();
    void form1IsTheMainWindow();
    void gridBeforeTheFirstCalculation();
    void tabOrderAndFocus();
    void keys_data();
    void keys();
    void tabSelectsTheWholeText();
    void calculateWithTheDefaults();
    void shorterTableAfterALongerOne();
    void moreFretsThanTheGridShows();
    void currentCellStaysWhereTheUserPutIt_data();
    void currentCellStaysWhereTheUserPutIt();
    void gridKeysKeepOffTheFixedColumn_data();
    void gridKeysKeepOffTheFixedColumn();
    void mouseKeepsOffTheFixedColumn_data();
    void mouseKeepsOffTheFixedColumn();
    void headerClicksChangeNothing();
    void dragAboveTheRowsKeepsTheCurrentCellSelected_data();
    void dragAboveTheRowsKeepsTheCurrentCellSelected();
    void shiftSelectsFromItsStart_data();
    void shiftSelectsFromItsStart();
    void gridNeverScrollsSideways();
    void focusShowsOnTheCurrentCell();
    void cellsReadAsTheirFigures();
    void longTextsAreTakenWhole_data();
    void longTextsAreTakenWhole();
    void commaLocale();
    void errorBoxLeavesEverythingAsItWas_data();
    void errorBoxLeavesEverythingAsItWas();
    void windowHoldsTheWorkArea();
    void altCCloses();
    void titleFromExecutable_data();
    void titleFromExecutable();
    void boxText_data();
    void boxText();
    void accessibleNames_data();
    void accessibleNames();
    void x11UnderWayland_data();
    void x11UnderWayland();

private:
    // Both the object name and the type T must match. A miss ends the whole run through qFatal, so
    // callers may use the pointer unchecked; QVERIFY could not stand here, as it returns without a
    // value.
    template <typename T>
    T *control(const char *name) const
    {
        T *widget = form_->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QTableWidget *grid() const { return control<QTableWidget>("StringGrid1"); }
    // The point holds the column as x and the row as y, so QPoint(1, 3) is the distance in row 3.
    // The grid's own item() and cellCentre take the row first.
    QPoint current() const { return {grid()->currentColumn(), grid()->currentRow()}; }
    // The selected cells as (column, row), in row order.
    QList<QPoint> selectedCells() const
    {
        // Qt promises no order for selectedItems, so the cells are sorted by row and then by
        // column. Only then can the list be compared with distanceCells by plain equality.
        QList<QPoint> cells;
        for (QTableWidgetItem *item : grid()->selectedItems())
            cells << QPoint(item->column(), item->row());
        std::sort(cells.begin(), cells.end(),
                  [](QPoint a, QPoint b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); });
        return cells;
    }
    // The distance cells of rows first to last.
    static QList<QPoint> distanceCells(int first, int last)
    {
        // Both ends are included: 3 and 3 give one cell, 5 and 9 give five. Because column 1 is
        // fixed here, a selection that also holds a fret number never equals the result.
        QList<QPoint> cells;
        for (int row = first; row <= last; ++row)
            cells << QPoint(1, row);
        return cells;
    }
    QPoint cellCentre(int row, int column) const
    {
        // visualRect counts from the viewport's corner, below the header and inside the frame.
        // Mouse events at this point must therefore go to grid()->viewport(), not to the grid
        // itself.
        return grid()->visualRect(grid()->model()->index(row, column)).center();
    }
    QStringList column(int index) const;
    // The key event goes straight to the button, whichever control has the focus. Tests that go on
    // with keys in the grid set the focus there themselves.
    void calculate() { QTest::keyClick(control<QPushButton>("Button1"), Qt::Key_Return); }

    // Owns the window of the current test row. It is null while the _data slots run and after
    // form1IsTheMainWindow has reset it.
    std::unique_ptr<TForm1> form_;
};

// A failOnWarning pattern lasts for one test only, so it is set again each time, and before the
// constructor so that the window's own connections are covered. If the window does not become
// active, the test body is not run.
void WindowTest::init()
{
    // A connection Qt refuses says so only in a warning.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^QObject::connect")));
    form_ = std::make_unique<TForm1>();
    // Showing is not enough: QApplication::focusWidget() and the window's shortcuts work only once
    // the window is active, and activation arrives later, through events.
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void WindowTest::cleanup()
{
    // Runs after a failed test too, so no window outlives its row. Resetting an already empty
    // pointer does nothing.
    form_.reset();
}

QStringList WindowTest::column(int index) const
{
    QStringList texts;
    // A cell without an item reads as an empty string. The column can therefore be read before the
    // first calculation too, as the error box test does.
    for (int row = 0; row < grid()->rowCount(); ++row)
        texts << (grid()->item(row, index) ? grid()->item(row, index)->text() : QString());
    return texts;
}

void WindowTest::controlsAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // The control's name doubles as the row's tag, so a failure says which control it was. Texts
    // are decoded as UTF-8 because captions hold Cyrillic letters.
    for (const fretboard::testing::DesignedControl &c : fretboard::testing::kDesignedControls) {
        QTest::newRow(c.name) << QString::fromLatin1(c.name) << QString::fromLatin1(c.className) << c.geometry
                              << QString::fromUtf8(c.text);
    }
}

void WindowTest::controlsAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    QWidget *widget = form_->findChild<QWidget *>(name);
    QVERIFY(widget);
    // className() gives the object's own class, so a subclass or a plain base class fails here,
    // where a qobject_cast might still pass.
    QCOMPARE(widget->metaObject()->className(), className);
    QVERIFY(widget->isVisible());
    // geometry() counts from the parent and mapTo from the window. Both can equal the designed
    // position only if the widgets in between add no offset, for instance from a frame or a
    // scrolled client area.
    QCOMPARE(widget->geometry(), geometry);
    // Positions are within the window's client area, which starts at 0, 0.
    QCOMPARE(widget->mapTo(form_.get(), QPoint(0, 0)), geometry.topLeft());
    // Labels, edit boxes and buttons each have a text of their own to compare. Any other kind of
    // widget, such as the grid, passes through without a text check.
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else if (auto *edit = qobject_cast<EditBox *>(widget))
        QCOMPARE(edit->text(), text);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->text(), text);

    // Texts fit their controls in the window's font, which is in pixels.
    if (qobject_cast<QLabel *>(widget))
        QVERIFY2(widget->fontMetrics().horizontalAdvance(text) <= geometry.width(), qPrintable(widget->font().family()));
}

// The frame is compared before any calculation, because calculating takes the window to the whole
// work area. The buddies checked here are also what gives the edit boxes their accessible names.
void WindowTest::windowAsDesigned()
{
    QCOMPARE(form_->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form_->windowTitle(), QStringLiteral("Расчет грифа"));
    QCOMPARE(form_->frameGeometry(), fretboard::testing::kDesignedFrame);
    QCOMPARE(form_->windowState(), Qt::WindowNoState);
    QCOMPARE(form_->font().pixelSize(), 11);
    QCOMPARE(control<QLabel>("Label1")->font().pixelSize(), 11);
    QCOMPARE(grid()->font().pixelSize(), 16);
    QVERIFY(grid()->font().bold());
    QVERIFY(!control<QLabel>("Label1")->font().bold());
    QCOMPARE(control<QLabel>("Label1")->buddy(), control<EditBox>("Edit1"));
    QCOMPARE(control<QLabel>("Label2")->buddy(), control<EditBox>("Edit2"));
    QVERIFY(!control<QPushButton>("BitBtn1")->icon().isNull());
    QVERIFY(!qApp->windowIcon().isNull());
}

// Form1 must point to the first window while a second one exists, after that second one is
// destroyed, and until the first itself goes; then it must be null. A destructor that cleared the
// pointer unconditionally would fail at the check after the inner block.
void WindowTest::form1IsTheMainWindow()
{
    QCOMPARE(Form1, form_.get());
    {
        // A second window (the comma test makes one) is not the main window.
        TForm1 second;
        QCOMPARE(Form1, form_.get());
    }
    QCOMPARE(Form1, form_.get());
    form_.reset();
    QCOMPARE(Form1, nullptr);
}

void WindowTest::gridBeforeTheFirstCalculation()
{
    QTableWidget *table = grid();
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->rowCount(), 4); // the header row is the grid's header
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral(" Лады"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral(" Расстояние от верхнего порожка"));
    QVERIFY(table->horizontalHeader()->isVisible());
    QVERIFY(!table->verticalHeader()->isVisible());
    // Designed cell sizes plus the 1-pixel line that Qt keeps inside a cell.
    QCOMPARE(table->columnWidth(0), 64 + 1);
    QCOMPARE(table->columnWidth(1), 295 + 1);
    QCOMPARE(table->horizontalHeader()->height(), 24 + 1);
    QCOMPARE(table->rowHeight(0), 24 + 1);
    QCOMPARE(table->frameWidth(), 2);
    // Fixed sections can neither be dragged by the user nor follow their contents, so the designed
    // cell sizes hold.
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(table->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    // In contiguous mode Shift extends one block and Ctrl cannot toggle single cells. The mouse
    // and Shift tests count on both.
    QCOMPARE(table->selectionMode(), QAbstractItemView::ContiguousSelection);
    QCOMPARE(table->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(table->currentRow(), 0);
    QCOMPARE(table->currentColumn(), 1);
    // Only the header fits; the empty rows are reached by the scroll bar.
    QVERIFY(table->verticalScrollBar()->isVisible());
    QVERIFY(!table->horizontalScrollBar()->isVisible());
}

// The walk starts at Button1, which has the focus in a new window. The sixth Tab must land on
// Edit1 again, which shows that the order is a closed ring with no further stop, such as the
// client scroll area, in it.
void WindowTest::tabOrderAndFocus()
{
    QCOMPARE(QApplication::focusWidget(), control<QWidget>("Button1"));
    const QStringList expected = {"Edit1", "Edit2", "StringGrid1", "BitBtn1", "Button1", "Edit1"};
    for (const QString &name : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), name);
    }
}

void WindowTest::keys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("calculates");

    QTest::newRow("Enter on the button") << "Button1" << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter on the button") << "Button1" << int(Qt::Key_Enter) << true;
    QTest::newRow("Space on the button") << "Button1" << int(Qt::Key_Space) << true;
    QTest::newRow("Enter in the scale length box") << "Edit1" << int(Qt::Key_Return) << false;
    QTest::newRow("Enter in the fret count box") << "Edit2" << int(Qt::Key_Return) << false;
    QTest::newRow("Esc on the button") << "Button1" << int(Qt::Key_Escape) << false;
    QTest::newRow("Esc in a box") << "Edit1" << int(Qt::Key_Escape) << false;
}

void WindowTest::keys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, calculates);

    QWidget *target = control<QWidget>(qPrintable(focus));
    target->setFocus();
    QTest::keyClick(target, static_cast<Qt::Key>(key));
    // The row count tells whether a calculation ran: 24 rows from the default text, or the 4 empty
    // rows of a new grid. The window must also stay visible, so neither Esc nor Enter may close
    // it.
    QCOMPARE(grid()->rowCount(), calculates ? 24 : 4);
    QVERIFY(form_->isVisible());
}

// Arriving by Tab selects the old text, so that typing replaces it. The texts 648 and 24 seen here
// are also the defaults that the other tests calculate with.
void WindowTest::tabSelectsTheWholeText()
{
    QTest::keyClick(control<QWidget>("Button1"), Qt::Key_Tab);
    QCOMPARE(control<EditBox>("Edit1")->selectedText(), QStringLiteral("648"));
    QTest::keyClick(control<QWidget>("Edit1"), Qt::Key_Tab);
    QCOMPARE(control<EditBox>("Edit2")->selectedText(), QStringLiteral("24"));
}

void WindowTest::calculateWithTheDefaults()
{
    calculate();
    QTableWidget *table = grid();
    QCOMPARE(table->rowCount(), 24);
    QStringList numbers, distances;
    // The figures are written out and not computed, so the test does not share its arithmetic with
    // the program. Fret 12 lies at half of 648, which is 324, and fret 24 at three quarters, 486;
    // whole values show no decimal.
    const char *expected[] = {"36.4",  "70.7",  "103.1", "133.7", "162.5", "189.8", "215.5", "239.8",
                              "262.7", "284.3", "304.7", "324",   "342.2", "359.3", "375.5", "390.8",
                              "405.3", "418.9", "431.7", "443.9", "455.3", "466.1", "476.4", "486"};
    // The padding is part of the text: four spaces before a fret number and 23 before a distance,
    // whatever the number's length. Fret 10 thus has the same four spaces as fret 1.
    for (int fret = 1; fret <= 24; ++fret) {
        numbers << QStringLiteral("    %1").arg(fret);
        distances << QString(23, u' ') + QLatin1String(expected[fret - 1]);
    }
    QCOMPARE(column(0), numbers);
    QCOMPARE(column(1), distances);

    // At the designed sizes 24 rows just fit: the header's 25 pixels, 24 rows of 25 and two frame
    // edges of 2 make 629 of 630. One more row needs 654, which is why 25 frets bring the scroll
    // bar.
    QCOMPARE(table->geometry(), QRect(8, 22, 365, 630));
    QVERIFY(!table->verticalScrollBar()->isVisible());
    QVERIFY(!table->horizontalScrollBar()->isVisible());
    QCOMPARE(table->currentRow(), 0);
    QCOMPARE(table->currentColumn(), 1);
    QCOMPARE(table->selectedItems(), QList<QTableWidgetItem *>{table->item(0, 1)});
    // Read, never edited; the fret numbers are fixed cells, never selected.
    for (int row = 0; row < table->rowCount(); ++row) {
        QCOMPARE(table->item(row, 0)->flags(), Qt::ItemIsEnabled);
        QCOMPARE(table->item(row, 1)->flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }

    // The window covers the work area by its geometry alone: its frame equals the area while its
    // state stays WindowNoState, that is, not maximized.
    const QRect workArea = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(form_->frameGeometry(), workArea);
    QCOMPARE(form_->windowState(), Qt::WindowNoState);
    // A work area lower than the grid's bottom edge scrolls the client area.
    auto *client = control<QScrollArea>("clientScrollArea");
    // The grid's bottom edge is at 22 + 630 = 652, so a work area 600 pixels high needs the bar
    // and one of 800 does not. The comparison is retried because scroll bars appear only after
    // layout events.
    QTRY_COMPARE(client->verticalScrollBar()->isVisible(), workArea.height() < 22 + 630);

    // Again with the same texts: the same rows, nothing carried over.
    calculate();
    QCOMPARE(column(1), distances);
}

// Going from 24 to 12 frets must remove the rows beyond the new end. The last row then reads 12
// and 324, and the current cell, which nobody moved, is still the first distance.
void WindowTest::shorterTableAfterALongerOne()
{
    calculate();
    control<EditBox>("Edit2")->setText("12");
    calculate();
    QCOMPARE(grid()->rowCount(), 12);
    QCOMPARE(column(0).last(), QStringLiteral("    12"));
    QCOMPARE(column(1).last(), QString(23, u' ') + "324");
    QCOMPARE(current(), QPoint(1, 0));
}

// At their designed widths the columns fill the grid exactly: 65 + 296 plus two frame edges of 2
// make 365. The vertical scroll bar takes room from them, and still no horizontal bar may appear.
void WindowTest::moreFretsThanTheGridShows()
{
    for (const char *count : {"25", "26", "100"}) {
        control<EditBox>("Edit2")->setText(count);
        calculate();
        QCOMPARE(grid()->rowCount(), QByteArray(count).toInt());
        QCOMPARE(grid()->size(), QSize(365, 630));
        QVERIFY2(grid()->verticalScrollBar()->isVisible(), count);
        QVERIFY2(!grid()->horizontalScrollBar()->isVisible(), count);
    }
}

void WindowTest::currentCellStaysWhereTheUserPutIt_data()
{
    QTest::addColumn<int>("downPresses");
    QTest::addColumn<QString>("fretCount");
    QTest::addColumn<int>("row");

    // The tags count rows from 1, the numbers from 0. Nineteen presses of Down reach row index 19;
    // with 12 frets the last index is 11, so the cell moves back to 11. With one fret only index 0
    // is left.
    QTest::newRow("first cell, same count") << 0 << "24" << 0;
    QTest::newRow("row 6, same count") << 5 << "24" << 5;
    QTest::newRow("row 6, more frets") << 5 << "26" << 5;
    QTest::newRow("row 20, 12 frets: back to the last row") << 19 << "12" << 11;
    QTest::newRow("row 12, 12 frets") << 11 << "12" << 11;
    QTest::newRow("row 2, one fret") << 1 << "1" << 0;
}

void WindowTest::currentCellStaysWhereTheUserPutIt()
{
    QFETCH(int, downPresses);
    QFETCH(QString, fretCount);
    QFETCH(int, row);

    calculate();
    grid()->setFocus();
    for (int i = 0; i < downPresses; ++i)
        QTest::keyClick(grid(), Qt::Key_Down);
    // Checked before the second calculation, so that a key that failed to move the cell is not
    // taken for a cell lost by recalculating.
    QCOMPARE(current(), QPoint(1, downPresses));

    control<EditBox>("Edit2")->setText(fretCount);
    calculate();
    QCOMPARE(current(), QPoint(1, row));
    // The current cell is the one drawn in the highlight colours.
    QCOMPARE(grid()->selectedItems(), QList<QTableWidgetItem *>{grid()->item(row, 1)});
}

void WindowTest::gridKeysKeepOffTheFixedColumn_data()
{
    QTest::addColumn<QList<QKeyCombination>>("keys");
    QTest::addColumn<QPoint>("cell"); // column, row
    using K = QKeyCombination;
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;

    // Each row starts from the cell at column 1, row 0. Left, Home and Ctrl+Home would by Qt's own
    // rules end in column 0; here they must stop at column 1. Page Down reaches row 23 because all
    // 24 rows are in view.
    QTest::newRow("Left from the first column") << QList<K>{K(Qt::Key_Left)} << QPoint(1, 0);
    QTest::newRow("Home") << QList<K>{K(Qt::Key_Down), K(Qt::Key_Down), K(Qt::Key_Home)} << QPoint(1, 2);
    QTest::newRow("Ctrl+Home") << QList<K>{K(Qt::Key_Down), K(ctrl, Qt::Key_Home)} << QPoint(1, 0);
    QTest::newRow("Shift+Home") << QList<K>{K(Qt::Key_Down), K(shift, Qt::Key_Home)} << QPoint(1, 1);
    QTest::newRow("Ctrl+End") << QList<K>{K(ctrl, Qt::Key_End)} << QPoint(1, 23);
    QTest::newRow("Down, Right, End") << QList<K>{K(Qt::Key_Down), K(Qt::Key_Right), K(Qt::Key_End)} << QPoint(1, 1);
    QTest::newRow("Page Down") << QList<K>{K(Qt::Key_PageDown)} << QPoint(1, 23);
    // Characters typed into a Qt item view normally start a search that can move the current cell.
    // This row and the digit and letter rows below require that the cell stays where it is.
    QTest::newRow("Space does nothing") << QList<K>{K(Qt::Key_Space), K(Qt::Key_Space)} << QPoint(1, 0);
    QTest::newRow("a digit does nothing") << QList<K>{K(Qt::Key_3), K(Qt::Key_6)} << QPoint(1, 0);
    QTest::newRow("a letter does nothing") << QList<K>{K(Qt::Key_A)} << QPoint(1, 0);
    QTest::newRow("Ctrl+A does nothing") << QList<K>{K(Qt::Key_Down), K(ctrl, Qt::Key_A)} << QPoint(1, 1);
    QTest::newRow("Enter does nothing") << QList<K>{K(Qt::Key_Return)} << QPoint(1, 0);
}

void WindowTest::gridKeysKeepOffTheFixedColumn()
{
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(QPoint, cell);

    calculate();
    grid()->setFocus();
    for (const QKeyCombination key : keys)
        QTest::keyClick(grid(), key.key(), key.keyboardModifiers());
    QCOMPARE(current(), cell);
    // This loop also passes when nothing is selected, so the check after it requires the current
    // cell itself to be selected.
    for (QTableWidgetItem *item : grid()->selectedItems())
        QCOMPARE(item->column(), 1);
    QVERIFY(grid()->item(cell.y(), cell.x())->isSelected());
    QCOMPARE(QApplication::focusWidget(), grid());
}

void WindowTest::mouseKeepsOffTheFixedColumn_data()
{
    // Gestures after a click on the distance of fret 4 (row 3) in a table of
    // 12 frets: "click|press|move|release <row> <column>", a row of "below"
    // for the empty grid below the last row, "ctrl-" or "shift-" in front of
    // a click for the modifier.
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QPoint>("cell"); // the current cell after it: column, row
    QTest::addColumn<int>("firstSelected");
    QTest::addColumn<int>("lastSelected");

    // The first click leaves row 3 current and alone selected, so an expected cell of (1, 3) with
    // rows 3 to 3 means that the gesture changed nothing. A drag that starts on a fret number or
    // below the rows stays without effect even when it ends on a distance.
    QTest::newRow("click on a fret number") << "click 7 0" << QPoint(1, 3) << 3 << 3;
    QTest::newRow("click below the last row") << "click below 1" << QPoint(1, 3) << 3 << 3;
    QTest::newRow("drag within the fret numbers") << "press 5 0, move 7 0, release 9 0" << QPoint(1, 3) << 3 << 3;
    QTest::newRow("drag from a fret number into the distances")
        << "press 5 0, move 8 1, release 8 1" << QPoint(1, 3) << 3 << 3;
    QTest::newRow("drag from below the last row onto a distance")
        << "press below 1, move 8 1, release 8 1" << QPoint(1, 3) << 3 << 3;
    // Once a drag has begun on a distance, the pointer's row still counts over the fret numbers,
    // but the column stays 1. Pressing in row 5 and releasing in row 9 selects rows 5 to 9 with
    // row 9 current.
    QTest::newRow("drag from a distance over the fret numbers")
        << "press 5 1, move 8 1, move 9 0, release 9 0" << QPoint(1, 9) << 5 << 9;
    QTest::newRow("click on a distance") << "click 7 1" << QPoint(1, 7) << 7 << 7;
    QTest::newRow("Ctrl+click is a click") << "ctrl-click 7 1" << QPoint(1, 7) << 7 << 7;
    // The block runs from the row of the earlier plain click, 3, to the row clicked with Shift, 7.
    // With the right button Shift extends nothing.
    QTest::newRow("Shift+click extends") << "shift-click 7 1" << QPoint(1, 7) << 3 << 7;
    QTest::newRow("right click on a distance") << "right-click 7 1" << QPoint(1, 3) << 3 << 3;
    QTest::newRow("Shift+right click") << "right-shift-click 7 1" << QPoint(1, 3) << 3 << 3;
    QTest::newRow("middle drag over the distances") << "middle-press 5 1, move 8 1, middle-release 8 1"
                                                    << QPoint(1, 3) << 3 << 3;
    QTest::newRow("drag past the last column") << "press 5 1, move 8 past, release 8 past" << QPoint(1, 8) << 5 << 8;
    QTest::newRow("drag below the last row") << "press 5 1, move below 1, release below 1" << QPoint(1, 11) << 5
                                             << 11;
}

void WindowTest::mouseKeepsOffTheFixedColumn()
{
    QFETCH(QString, gesture);
    QFETCH(QPoint, cell);
    QFETCH(int, firstSelected);
    QFETCH(int, lastSelected);

    control<EditBox>("Edit2")->setText("12");
    calculate();
    QWidget *cells = grid()->viewport();
    // Sets the starting cell, from which a later Shift+click extends. The focus is then moved to
    // the button, so that the check at the end proves that the gesture itself brought it back to
    // the grid.
    QTest::mouseClick(cells, Qt::LeftButton, {}, cellCentre(3, 1));
    control<QWidget>("Button1")->setFocus();

    for (const QString &step : gesture.split(u',')) {
        // Steps after the first begin with the space that follows the comma; skipping empty parts
        // drops it, so the words are action, row and column in each step.
        const QStringList words = step.split(u' ', Qt::SkipEmptyParts);
        const bool past = words[2] == u"past";
        const int column = past ? 1 : words[2].toInt();
        // For "below" the point is 100 pixels under the middle of row 11, the last of the 12 rows.
        // For "past" the x coordinate is then set 50 pixels beyond the viewport's right edge, with
        // column 1 standing in for the word.
        QPoint at = words[1] == u"below" ? QPoint(cellCentre(11, column).x(), cellCentre(11, column).y() + 100)
                                        : cellCentre(words[1].toInt(), column);
        if (past)
            at.setX(cells->width() + 50);
        // The action is whatever follows the last hyphen, or the whole word if there is none. So
        // "right-shift-click" gives a click, with Shift found anywhere in the word and the right
        // button found only at its start.
        const QString action = words[0].section(u'-', -1);
        const Qt::KeyboardModifiers modifiers = words[0].contains(u"ctrl-")    ? Qt::ControlModifier
                                                : words[0].contains(u"shift-") ? Qt::ShiftModifier
                                                                               : Qt::NoModifier;
        const Qt::MouseButton button = words[0].startsWith(u"right-")    ? Qt::RightButton
                                       : words[0].startsWith(u"middle-") ? Qt::MiddleButton
                                                                         : Qt::LeftButton;
        if (action == u"click")
            QTest::mouseClick(cells, button, modifiers, at);
        else if (action == u"press")
            QTest::mousePress(cells, button, modifiers, at);
        else if (action == u"move")
            QTest::mouseMove(cells, at);
        else
            QTest::mouseRelease(cells, button, modifiers, at);
    }
    QCOMPARE(current(), cell);
    QCOMPARE(selectedCells(), distanceCells(firstSelected, lastSelected));
    // A click anywhere in the grid gives it the focus.
    QCOMPARE(QApplication::focusWidget(), grid());
}

void WindowTest::shiftSelectsFromItsStart_data()
{
    // After a click on fret 8 and a Shift+click on fret 11 (rows 7 to 10).
    QTest::addColumn<QString>("fretCount"); // calculated again with it, or not at all
    QTest::addColumn<QList<QKeyCombination>>("keys");
    QTest::addColumn<int>("firstSelected");
    QTest::addColumn<int>("lastSelected");
    using K = QKeyCombination;
    const auto up = K(Qt::ShiftModifier, Qt::Key_Up);

    // The block starts at row 7 and its moving end is at row 10, so Shift+Up leaves rows 7 to 9.
    // The same result after a new calculation shows that the start of the block survives it, not
    // only the selected cells.
    QTest::newRow("Shift+Up") << QString() << QList<K>{up} << 7 << 9;
    QTest::newRow("Shift+Up after the same table") << "24" << QList<K>{up} << 7 << 9;
    QTest::newRow("Shift+Up after 12 frets") << "12" << QList<K>{up} << 7 << 9;
    QTest::newRow("Shift+Up after 26 frets") << "26" << QList<K>{up} << 7 << 9;
    QTest::newRow("Ctrl+Shift+End") << QString() << QList<K>{K(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_End)}
                                    << 7 << 23;
    // The moving end passes the start and the block turns over: it now runs from row 0 to row 7,
    // with row 7 still in it.
    QTest::newRow("Ctrl+Shift+Home") << QString()
                                     << QList<K>{K(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Home)} << 0 << 7;
}

void WindowTest::shiftSelectsFromItsStart()
{
    QFETCH(QString, fretCount);
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(int, firstSelected);
    QFETCH(int, lastSelected);

    calculate();
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(7, 1));
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(10, 1));
    if (!fretCount.isEmpty()) {
        control<EditBox>("Edit2")->setText(fretCount);
        calculate();
    }
    grid()->setFocus();
    for (const QKeyCombination key : keys)
        QTest::keyClick(grid(), key.key(), key.keyboardModifiers());
    QCOMPARE(selectedCells(), distanceCells(firstSelected, lastSelected));
}

// A click on a header section in Qt normally selects its whole column, and for the first section
// that would be the fixed column. The cell chosen beforehand must stay both current and the only
// one selected.
void WindowTest::headerClicksChangeNothing()
{
    calculate();
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(3, 1));
    QHeaderView *header = grid()->horizontalHeader();
    for (const int column : {0, 1}) {
        // Ten pixels into the section keeps the click clear of its edges, where a header would
        // treat it as a grip for resizing.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
        QCOMPARE(current(), QPoint(1, 3));
    }
    QCOMPARE(grid()->selectedItems(), QList<QTableWidgetItem *>{grid()->item(3, 1)});
}

void WindowTest::dragAboveTheRowsKeepsTheCurrentCellSelected_data()
{
    QTest::addColumn<QString>("fretCount");
    QTest::addColumn<int>("pressedRow");
    QTest::addColumn<int>("aboveBy"); // pixels above the viewport's top edge
    // The header is 25 pixels high and the frame 2, so 10 pixels above the viewport is still over
    // the header and 40 is outside the grid. Row 23 is the last in view because 24 rows fit.
    QTest::newRow("24 frets, over the header") << "24" << 5 << 10;
    QTest::newRow("24 frets, above the grid") << "24" << 5 << 40;
    QTest::newRow("24 frets, from the first row") << "24" << 0 << 10;
    QTest::newRow("26 frets, from the first row") << "26" << 0 << 10;
    QTest::newRow("100 frets, from the last row in view") << "100" << 23 << 10;
}

void WindowTest::dragAboveTheRowsKeepsTheCurrentCellSelected()
{
    QFETCH(QString, fretCount);
    QFETCH(int, pressedRow);
    QFETCH(int, aboveBy);

    control<EditBox>("Edit2")->setText(fretCount);
    calculate();
    QWidget *cells = grid()->viewport();
    const QPoint pressed = cellCentre(pressedRow, 1);
    QTest::mousePress(cells, Qt::LeftButton, {}, pressed);
    QTest::mouseMove(cells, QPoint(pressed.x(), -aboveBy));
    // Whatever the drag selects on its way, the current cell is in it, and
    // so it stays after the release.
    const auto currentIsSelected = [this](const char *when) {
        const QList<QPoint> selected = selectedCells();
        QVERIFY2(!selected.isEmpty(), when);
        QVERIFY2(selected.contains(current()), when);
        QVERIFY2(selected == distanceCells(selected.first().y(), selected.last().y()), when);
    };
    currentIsSelected("while over the header");
    // A failing QVERIFY2 inside the lambda returns from the lambda only. Without this test the
    // slot would go on, and selectedCells().last() below could be called on an empty list.
    if (QTest::currentTestFailed())
        return;
    QTest::mouseRelease(cells, Qt::LeftButton, {}, QPoint(pressed.x(), -aboveBy));
    currentIsSelected("after the release");
    if (QTest::currentTestFailed())
        return;
    // From the top row in view to where the drag started.
    QCOMPARE(selectedCells().last(), QPoint(1, pressedRow));
}

void WindowTest::gridNeverScrollsSideways()
{
    // The check is repeated after each action that makes a cell current, since Qt then scrolls
    // that cell into view. Beside a vertical scroll bar the second column no longer fits at its
    // designed width, so such a scroll could shift the columns sideways.
    const auto checkInPlace = [this](const char *when) {
        QHeaderView *header = grid()->horizontalHeader();
        QVERIFY2(header->offset() == 0, when);
        QVERIFY2(grid()->columnViewportPosition(0) == 0, when);
        QVERIFY2(grid()->horizontalScrollBar()->maximum() == 0, when);
        QVERIFY2(!grid()->horizontalScrollBar()->isVisible(), when);
        // The grid line right of the fixed column is drawn at the column's
        // designed width, in the header row and in the first row.
        const QImage image = grid()->grab().toImage();
        // The frame takes pixels 0 and 1 and the first column starts at 2, so its 64 designed
        // pixels end at 65 and the line is at 2 + 64 = 66. A view shifted by even one pixel puts
        // the wrong colour at 65 or 66.
        const int line = grid()->frameWidth() + 64;
        const QColor button = grid()->palette().color(QPalette::Active, QPalette::Button);
        const int y = header->height() / 2;
        QVERIFY2(image.pixelColor(line - 1, y) == button, when);
        QVERIFY2(image.pixelColor(line, y) != button, when);
        QVERIFY2(image.pixelColor(grid()->frameWidth(), y) == button, when);
    };
    checkInPlace("at start");
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, QPoint(300, 5));
    checkInPlace("after a click before the first calculation");

    control<EditBox>("Edit2")->setText("26");
    calculate();
    checkInPlace("after 26 frets");
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(10, 1) + QPoint(120, 0));
    QCOMPARE(current(), QPoint(1, 10));
    checkInPlace("after a click in the distances");
    QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier);
    checkInPlace("after Ctrl+End");
}

void WindowTest::focusShowsOnTheCurrentCell()
{
    calculate();
    const QRect cell = grid()->visualRect(grid()->model()->index(0, 1));
    const auto cellImage = [&] { return grid()->viewport()->grab(cell).toImage(); };
    const QImage unfocused = cellImage();
    // Without the focus the current cell is in the highlight colours.
    QCOMPARE(unfocused.pixelColor(cell.width() - 5, cell.height() / 2),
             grid()->palette().color(QPalette::Active, QPalette::Highlight));

    // The focus is brought by Tab from the control before the grid, the way a keyboard user
    // arrives, and not by a direct setFocus on the grid.
    control<QWidget>("Edit2")->setFocus();
    QTest::keyClick(control<QWidget>("Edit2"), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), grid());
    // With the focus: the cell's own colours inside a dotted rectangle, a
    // pixel on and a pixel off along its edges.
    const QImage focused = cellImage();
    const QColor base = grid()->palette().color(QPalette::Active, QPalette::Base);
    const QColor text = grid()->palette().color(QPalette::Active, QPalette::Text);
    QCOMPARE(focused.pixelColor(cell.width() - 5, cell.height() / 2), base);
    // Each tuple is a point in the middle of the top, left or bottom edge and the direction along
    // that edge. Two neighbouring pixels must be one text and one base colour; either may come
    // first, so the dots may start on an odd or an even pixel.
    for (const auto &[x, y, dx, dy] : {std::tuple{cell.width() / 2, 0, 1, 0}, std::tuple{0, cell.height() / 2, 0, 1},
                                       std::tuple{cell.width() / 2, cell.height() - 1, 1, 0}}) {
        const QColor a = focused.pixelColor(x, y), b = focused.pixelColor(x + dx, y + dy);
        QVERIFY2((a == text && b == base) || (a == base && b == text), qPrintable(a.name() + u' ' + b.name()));
    }

    QTest::keyClick(grid(), Qt::Key_Tab);
    // The whole cell image is compared, so any dot left behind after the focus has gone would
    // fail.
    QCOMPARE(cellImage(), unfocused);
}

void WindowTest::cellsReadAsTheirFigures()
{
    // A screen reader and a braille line get the figures alone; the grid
    // draws the texts with their spaces, as designed.
    calculate();
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid());
    QVERIFY(table && table->tableInterface());
    // The accessible table counts rows as the grid does, without the header, so row 11 is fret 12
    // and row 23 is fret 24.
    for (const auto &[row, column, figure] : {std::tuple{0, 0, "1"}, std::tuple{0, 1, "36.4"},
                                              std::tuple{11, 1, "324"}, std::tuple{23, 1, "486"}}) {
        QAccessibleInterface *cell = table->tableInterface()->cellAt(row, column);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), QString::fromLatin1(figure));
        QVERIFY(grid()->item(row, column)->text().startsWith(QStringLiteral("    ")));
    }
}

void WindowTest::longTextsAreTakenWhole_data()
{
    QTest::addColumn<QString>("scaleLength");
    QTest::addColumn<QString>("fretCount");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("firstDistance");

    // A QLineEdit keeps at most 32,767 characters unless told otherwise. With "24" the zeros make
    // 32,768 characters, one too many for that limit, and with "648" they make 32,769. Leading
    // zeros leave the value alone, so the results are those of 648 and 24.
    const QString zeros(32'766, u'0');
    QTest::newRow("32,768 characters of frets") << "648" << zeros + "24" << 24 << "36.4";
    QTest::newRow("32,769 characters of scale length") << zeros + "648" << "24" << 24 << "36.4";
    QTest::newRow("a million characters of scale length") << QString(1'000'000, u'0') + "648" << "12" << 12
                                                           << "36.4";
}

void WindowTest::longTextsAreTakenWhole()
{
    QFETCH(QString, scaleLength);
    QFETCH(QString, fretCount);
    QFETCH(int, rows);
    QFETCH(QString, firstDistance);

    // Typed over the whole text, as a paste does.
    for (const auto &[name, text] : {std::pair{"Edit1", scaleLength}, std::pair{"Edit2", fretCount}}) {
        auto *edit = control<EditBox>(name);
        edit->selectAll();
        edit->insert(text);
        // A limit on the length would cut the end, which holds the only digits that are not zero.
        // Comparing the sizes here shows such a cut directly and not as a puzzling result of the
        // calculation.
        QCOMPARE(edit->text().size(), text.size());
    }
    calculate();
    QCOMPARE(grid()->rowCount(), rows);
    QCOMPARE(grid()->item(0, 1)->text(), QString(23, u' ') + firstDistance);
}

void WindowTest::commaLocale()
{
    // A locale set on an existing window must count at the next calculation. The decimal sign
    // changes to a comma in 36,4, while 324 has no decimals and stays the same.
    form_->setLocale(QLocale(QLocale::German, QLocale::Germany));
    calculate();
    QCOMPARE(grid()->item(0, 1)->text(), QString(23, u' ') + "36,4");
    QCOMPARE(grid()->item(11, 1)->text(), QString(23, u' ') + "324");

    // The default locale is read when the window is created.
    const QLocale previous;
    // The guard restores the default even when a comparison fails and returns early; otherwise the
    // later tests would create their windows with a decimal comma. The second window is declared
    // after it and so is destroyed before the restore.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    TForm1 russian;
    // The second window is searched directly because control() looks only in form_. It is never
    // shown; click() works on a hidden window too.
    russian.findChild<QPushButton *>("Button1")->click();
    QCOMPARE(russian.findChild<QTableWidget *>("StringGrid1")->item(0, 1)->text(), QString(23, u' ') + "36,4");
}

void WindowTest::errorBoxLeavesEverythingAsItWas_data()
{
    QTest::addColumn<QString>("scaleLength");
    QTest::addColumn<QString>("fretCount");
    QTest::addColumn<bool>("calculateFirst");
    QTest::addColumn<QString>("message");

    // The message quotes the text exactly as typed: an empty box gives two adjacent quotes, and a
    // trailing space is kept and makes the number invalid. The fret limit comes from the constant,
    // so that row follows a change of the range.
    QTest::newRow("abc") << "abc" << "24" << false << "'abc' is not a valid integer value.";
    QTest::newRow("abc after a table") << "abc" << "24" << true << "'abc' is not a valid integer value.";
    QTest::newRow("empty scale length") << "" << "24" << false << "'' is not a valid integer value.";
    QTest::newRow("empty fret count") << "648" << "" << true << "'' is not a valid integer value.";
    QTest::newRow("trailing space") << "648 " << "24" << false << "'648 ' is not a valid integer value.";
    QTest::newRow("too many frets") << "648" << QString::number(fretcalc::kMaxFretCount + 1) << true
                                    << QString::fromStdString(fretcalc::testing::fretCountMessage()) + ".";
}

void WindowTest::errorBoxLeavesEverythingAsItWas()
{
    QFETCH(QString, scaleLength);
    QFETCH(QString, fretCount);
    QFETCH(bool, calculateFirst);
    QFETCH(QString, message);

    if (calculateFirst)
        calculate();
    // The state is recorded before the bad texts go in, with or without a table on show, so the
    // comparisons after the box prove that a failed calculation changes neither rows nor sizes.
    const int rows = grid()->rowCount();
    const QStringList distances = column(1);
    const QRect gridGeometry = grid()->geometry();
    const QRect frame = form_->frameGeometry();
    control<EditBox>("Edit1")->setText(scaleLength);
    control<EditBox>("Edit2")->setText(fretCount);

    // calculate() runs inside watchBox because the box is modal and has to be observed and closed
    // while the key press is still being handled. The checks below read what was recorded then.
    const SeenBox box = watchBox(form_.get(), [&] { calculate(); });

    QVERIFY(box.shown);
    QCOMPARE(box.text, message);
    // The message contains what the user typed, so it must be shown as plain text; as rich text,
    // typed tags would be rendered and not quoted.
    QCOMPARE(box.textFormat, Qt::PlainText);
    QCOMPARE(box.caption, static_cast<Application *>(qApp)->title());
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(box.parent, form_.get());
    QVERIFY(box.windowBlocked);
    QVERIFY(box.closedByReturn);
    QVERIFY(!QApplication::activeModalWidget());

    QCOMPARE(grid()->rowCount(), rows);
    QCOMPARE(column(1), distances);
    QCOMPARE(grid()->geometry(), gridGeometry);
    QCOMPARE(form_->frameGeometry(), frame);
    QTRY_COMPARE(QApplication::focusWidget(), control<QWidget>("Button1"));

    // Corrected, the same button calculates.
    control<EditBox>("Edit1")->setText("648");
    control<EditBox>("Edit2")->setText("24");
    calculate();
    QCOMPARE(grid()->rowCount(), 24);
}

// The calculation comes first because only then does the window take the work area. Moving,
// shrinking and maximizing must each be undone, and the comparisons are retried because the
// correction comes through window events.
void WindowTest::windowHoldsTheWorkArea()
{
    calculate();
    const QRect workArea = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(form_->frameGeometry(), workArea);

    form_->move(workArea.topLeft() + QPoint(40, 30));
    QTRY_COMPARE(form_->frameGeometry(), workArea);
    form_->resize(300, 200);
    QTRY_COMPARE(form_->frameGeometry(), workArea);
    form_->showMaximized();
    QTRY_COMPARE(form_->windowState(), Qt::WindowNoState);
    QTRY_COMPARE(form_->frameGeometry(), workArea);
    // The window manager must stay free to give the window a low work area.
    QVERIFY(form_->minimumSizeHint().height() < 200);
}

// The key goes to the window and not to the button, so it has to work as a shortcut wherever the
// focus is. Closing may only hide the window: form_ still owns it, and the next line reads it.
void WindowTest::altCCloses()
{
    QTest::keyClick(form_.get(), Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(!form_->isVisible());
}

// The title is the file name up to its first dot, with the first letter kept and the rest in lower
// case: "FretBoard" becomes "Fretboard", while "fretboard" gets no capital. A name that starts
// with a dot leaves nothing.
void WindowTest::titleFromExecutable_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/fretboard" << "fretboard";
    QTest::newRow("mixed case") << "/opt/FretBoard" << "Fretboard";
    QTest::newRow("cut at the first dot") << "/tmp/Fret.Board.exe" << "Fret";
    QTest::newRow("Cyrillic") << "/home/u/ГРИФ.bin" << "Гриф";
    QTest::newRow("starts with a dot") << "/tmp/.hidden" << "";
}

void WindowTest::titleFromExecutable()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(Application::titleFromExecutable(path), title);
}

// A full stop is added only when the last character sorts after '.', code 0x2E. The digit 0 is
// 0x30 and gets one; the apostrophe, 0x27, and the exclamation mark, 0x21, do not. An empty
// message has no last character and stays empty.
void WindowTest::boxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("letter") << "value" << "value.";
    QTest::newRow("digit") << "до 100" << "до 100.";
    QTest::newRow("apostrophe is below '.'") << "'x'" << "'x'";
    QTest::newRow("full stop already") << "done." << "done.";
    QTest::newRow("exclamation is below '.'") << "stop!" << "stop!";
    QTest::newRow("Cyrillic letter") << "Лады" << "Лады.";
    QTest::newRow("empty") << "" << "";
}

void WindowTest::boxText()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(Application::boxText(message), text);
}

void WindowTest::accessibleNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("described");

    // The boxes take their names from the labels whose buddies they are.
    QTest::newRow("Edit1") << "Edit1" << QAccessible::EditableText << "Длина мензуры" << false;
    QTest::newRow("Edit2") << "Edit2" << QAccessible::EditableText << "количество ладов" << false;
    QTest::newRow("Button1") << "Button1" << QAccessible::Button << "Рассчитать" << true;
    QTest::newRow("BitBtn1") << "BitBtn1" << QAccessible::Button << "Close" << true;
    QTest::newRow("StringGrid1") << "StringGrid1" << QAccessible::Table << "Таблица ладов" << true;
}

void WindowTest::accessibleNames()
{
    QFETCH(QString, control);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(bool, described);

    // The fetched variable named control hides the member function of that name in this slot, so
    // the widget is looked up with findChild.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(form_->findChild<QWidget *>(control));
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), role);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(!accessible->text(QAccessible::Description).isEmpty(), described);
    // For an edit box the name must come from exactly one label. Comparing that label's own name
    // as well ties the two together, so a name merely set on the box would not be enough.
    if (role == QAccessible::EditableText) {
        const auto labels = accessible->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->text(QAccessible::Name), name);
    }
}

void WindowTest::x11UnderWayland_data()
{
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("expected");

    // The platform becomes xcb when either Wayland variable points to Wayland, DISPLAY is set and
    // the user has chosen no platform. An empty value in a row means that the variable is unset,
    // and an empty expected value that the platform is left to Qt.
    QTest::newRow("Wayland with XWayland") << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray(":0")
                                           << QByteArray() << QByteArray("xcb");
    QTest::newRow("Wayland session type alone") << QByteArray() << QByteArray("wayland") << QByteArray(":0")
                                                << QByteArray() << QByteArray("xcb");
    QTest::newRow("the user chose a platform") << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray(":0")
                                               << QByteArray("wayland") << QByteArray("wayland");
    QTest::newRow("no XWayland") << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray() << QByteArray()
                                 << QByteArray();
    QTest::newRow("X11 session") << QByteArray() << QByteArray("x11") << QByteArray(":0") << QByteArray()
                                 << QByteArray();
}

void WindowTest::x11UnderWayland()
{
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, sessionType);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, expected);

    const char *names[] = {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DISPLAY", "QT_QPA_PLATFORM"};
    QList<QByteArray> saved;
    QList<bool> wasSet;
    // qgetenv returns an empty array both for an unset variable and for an empty one, so whether
    // each was set is kept separately. The guard can then unset again what was not there before,
    // also after a failed comparison.
    for (const char *name : names) {
        wasSet << qEnvironmentVariableIsSet(name);
        saved << qgetenv(name);
    }
    const auto restore = qScopeGuard([&] {
        for (int i = 0; i < 4; ++i)
            wasSet[i] ? qputenv(names[i], saved[i]) : qunsetenv(names[i]);
    });
    const QByteArray values[] = {waylandDisplay, sessionType, display, platform};
    for (int i = 0; i < 4; ++i)
        values[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], values[i]);

    // Only the variable is examined. Qt reads it when the application object is created, so
    // changing it here does not affect the platform that the running tests use.
    Application::preferX11UnderWayland();
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), expected);
}

int main(int argc, char **argv)
{
    // The application object is the program's own, with its error box.
    Application app(argc, argv);
    // The expected texts are written with a decimal point: the window is
    // created in a locale that has one, whatever the developer's is.
    // commaLocale shows the comma.
    QLocale::setDefault(QLocale::c());
    // The test object is declared after the application and so is destroyed before it, which any
    // window it still owned would need. qExec returns a nonzero value when a test fails, and that
    // becomes the exit status.
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
