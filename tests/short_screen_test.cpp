// The window on a screen too short for it (registered for 1024 x 600, and for
// 1366 x 768, 1280 x 1024 and 1024 x 600 at QT_SCALE_FACTOR 2, as Qt's
// offscreen screen): it starts within the screen, where it fits at its
// designed place, and the keyboard reaches every control and cell with the
// focus kept in view, the current cell with its fret number; keys that the
// focused control has no use for never scroll it away, and a page of the
// grid is what the window shows of it.

#include "application.h"
#include "designed_layout.h"
#include "edit_box.h"
#include "tform1.h"

#include <QKeyCombination>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>
#include <memory>

class ShortScreenTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithinTheScreen();
    void focusStaysInView_data();
    void focusStaysInView();
    void enteringTheGridShowsItsCurrentCell();
    void gridPagesAreWhatTheWindowShows_data();
    void gridPagesAreWhatTheWindowShows();

private:
    template <typename T>
    T *control(const char *name) const
    {
        T *widget = form_->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QTableWidget *grid() const { return control<QTableWidget>("StringGrid1"); }
    // Calculates the table for `frets` with the keyboard, as a user would.
    void calculate(const QString &frets);
    void press(const QList<QKeyCombination> &keys);
    // The part of a cell that the grid shows, in the client area's
    // coordinates: empty where its rows are scrolled away from it.
    QRect cellRect(int row, int column) const;
    // What the user sees of the focus, in the client area's coordinates: the
    // grid's current cell while the grid has the focus, else the control.
    QRect focusRect() const;
    // The part of the client area that the window shows.
    QRect visibleClientRect() const;
    // The focus is in view, and in the grid the fret number of its row too.
    void verifyFocusInView() const;

    std::unique_ptr<TForm1> form_;
};

namespace {

QString text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

void ShortScreenTest::init()
{
    form_ = std::make_unique<TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void ShortScreenTest::cleanup()
{
    form_.reset();
}

void ShortScreenTest::calculate(const QString &frets)
{
    control<EditBox>("Edit2")->setText(frets);
    QTest::keyClick(control<QWidget>("Button1"), Qt::Key_Return);
    QTRY_VERIFY2(control<QScrollArea>("clientScrollArea")->verticalScrollBar()->isVisible(),
                 "the screen is lower than the grid");
}

void ShortScreenTest::press(const QList<QKeyCombination> &keys)
{
    for (const QKeyCombination key : keys)
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
}

QRect ShortScreenTest::cellRect(int row, int column) const
{
    const QRect cell = grid()->visualRect(grid()->model()->index(row, column)) & grid()->viewport()->rect();
    if (cell.isEmpty())
        return QRect();
    return QRect(grid()->viewport()->mapTo(control<QWidget>("clientArea"), cell.topLeft()), cell.size());
}

QRect ShortScreenTest::focusRect() const
{
    QWidget *focus = QApplication::focusWidget();
    if (focus != grid())
        return QRect(focus->mapTo(control<QWidget>("clientArea"), QPoint(0, 0)), focus->size());
    return cellRect(grid()->currentRow(), grid()->currentColumn());
}

void ShortScreenTest::verifyFocusInView() const
{
    QVERIFY2(visibleClientRect().contains(focusRect()),
             qPrintable(text(focusRect()) + " in " + text(visibleClientRect())));
    if (QApplication::focusWidget() != grid())
        return;
    // Where the row fits the width in view, from its fret number on.
    const QRect row = cellRect(grid()->currentRow(), 0) | focusRect();
    if (row.width() <= visibleClientRect().width())
        QVERIFY2(visibleClientRect().contains(row), qPrintable("the row " + text(row) + " in " +
                                                                 text(visibleClientRect())));
}

QRect ShortScreenTest::visibleClientRect() const
{
    const auto *area = control<QScrollArea>("clientScrollArea");
    return QRect(control<QWidget>("clientArea")->mapFrom(area->viewport(), QPoint(0, 0)), area->viewport()->size());
}

void ShortScreenTest::startsWithinTheScreen()
{
    // Each registration names where the window must start on its screen,
    // in logical pixels, the outer frame included.
    const QStringList start = qEnvironmentVariable("FRETBOARD_EXPECTED_START").split(u',');
    QVERIFY2(start.size() == 4, "FRETBOARD_EXPECTED_START is x,y,width,height");
    const QRect expected(start[0].toInt(), start[1].toInt(), start[2].toInt(), start[3].toInt());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(area.contains(expected), qPrintable(text(expected) + " in " + text(area)));
    QCOMPARE(form_->frameGeometry(), expected);
    // The controls keep their designed places; what the window cannot show
    // of them, it scrolls to.
    for (const fretboard::testing::DesignedControl &c : fretboard::testing::kDesignedControls)
        QCOMPARE(control<QWidget>(c.name)->geometry(), c.geometry);
}

void ShortScreenTest::focusStaysInView_data()
{
    // Keys from the calculate button after a calculation of `frets`: Tab
    // three times enters the grid.
    QTest::addColumn<QString>("frets");
    QTest::addColumn<QList<QKeyCombination>>("keys");
    QTest::addColumn<QString>("focus");
    using K = QKeyCombination;
    const K tab(Qt::Key_Tab);
    const K ctrlEnd(Qt::ControlModifier, Qt::Key_End);
    const K pageDown(Qt::Key_PageDown);
    const K pageUp(Qt::Key_PageUp);
    const QList<K> intoTheGrid{tab, tab, tab};

    QTest::newRow("into the grid") << "24" << intoTheGrid << "StringGrid1";
    QTest::newRow("Ctrl+End") << "24" << intoTheGrid + QList<K>{ctrlEnd} << "StringGrid1";
    QTest::newRow("Down 16 times") << "24" << intoTheGrid + QList<K>(16, K(Qt::Key_Down)) << "StringGrid1";
    QTest::newRow("Down 23 times") << "24" << intoTheGrid + QList<K>(23, K(Qt::Key_Down)) << "StringGrid1";
    QTest::newRow("Page Down") << "24" << intoTheGrid + QList<K>{pageDown} << "StringGrid1";
    QTest::newRow("Ctrl+End, Up 5 times")
        << "24" << intoTheGrid + QList<K>{ctrlEnd} + QList<K>(5, K(Qt::Key_Up)) << "StringGrid1";
    QTest::newRow("Ctrl+End, Ctrl+Home")
        << "24" << intoTheGrid + QList<K>{ctrlEnd, K(Qt::ControlModifier, Qt::Key_Home)} << "StringGrid1";
    QTest::newRow("Ctrl+End, Tab to the close button") << "24" << intoTheGrid + QList<K>{ctrlEnd, tab} << "BitBtn1";
    QTest::newRow("Ctrl+End, Shift+Tab to the fret count box")
        << "24" << intoTheGrid + QList<K>{ctrlEnd, K(Qt::ShiftModifier, Qt::Key_Backtab)} << "Edit2";
    QTest::newRow("Ctrl+End, round to the grid again")
        << "24" << intoTheGrid + QList<K>{ctrlEnd, tab, tab, tab, tab, tab} << "StringGrid1";
    QTest::newRow("26 frets, Ctrl+End: the grid scrolls too")
        << "26" << intoTheGrid + QList<K>{ctrlEnd} << "StringGrid1";
    QTest::newRow("26 frets, Ctrl+End, Ctrl+Home")
        << "26" << intoTheGrid + QList<K>{ctrlEnd, K(Qt::ControlModifier, Qt::Key_Home)} << "StringGrid1";
    QTest::newRow("100 frets, Page Down 5 times") << "100" << intoTheGrid + QList<K>(5, pageDown) << "StringGrid1";
    QTest::newRow("100 frets, Ctrl+End, Page Up 5 times")
        << "100" << intoTheGrid + QList<K>{ctrlEnd} + QList<K>(5, pageUp) << "StringGrid1";

    // Keys that the focused control has no use for leave the client area
    // where it is: scrolled by them, it would show no control at all, and
    // Enter would then press a button the user cannot see.
    QTest::newRow("Page Down on the calculate button") << "24" << QList<K>{pageDown} << "Button1";
    QTest::newRow("Page Down twice, Page Up on the calculate button")
        << "24" << QList<K>{pageDown, pageDown, pageUp} << "Button1";
    QTest::newRow("Tab to the scale length box, Page Down") << "24" << QList<K>{tab, pageDown} << "Edit1";
    QTest::newRow("Tab to the scale length box, Down 30 times")
        << "24" << QList<K>{tab} + QList<K>(30, K(Qt::Key_Down)) << "Edit1";
    QTest::newRow("Tab to the close button, Page Down twice")
        << "24" << QList<K>{tab, tab, tab, tab, pageDown, pageDown} << "BitBtn1";
    QTest::newRow("Ctrl+End, Page Down and Down at the last row")
        << "24" << intoTheGrid + QList<K>{ctrlEnd, pageDown, K(Qt::Key_Down)} << "StringGrid1";
    QTest::newRow("Ctrl+Home, Page Up and Up at the first row")
        << "100" << intoTheGrid + QList<K>{pageUp, K(Qt::Key_Up)} << "StringGrid1";
}

void ShortScreenTest::focusStaysInView()
{
    QFETCH(QString, frets);
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(QString, focus);

    calculate(frets);
    press(keys);
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    verifyFocusInView();
}

void ShortScreenTest::enteringTheGridShowsItsCurrentCell()
{
    // The mouse wheel over the grid scrolls its rows away from its current
    // cell; entered with the keyboard, the grid shows the cell again.
    calculate(QStringLiteral("100"));
    using K = QKeyCombination;
    press({K(Qt::Key_Tab), K(Qt::Key_Tab), K(Qt::Key_Tab), K(Qt::ControlModifier, Qt::Key_End), K(Qt::Key_Tab)});
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("BitBtn1"));
    QWidget *rows = grid()->viewport();
    const QPoint over = rows->rect().center();
    for (int click = 0; click < 40; ++click) {
        QWheelEvent up(over, rows->mapToGlobal(over), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(rows, &up);
    }
    QVERIFY2(cellRect(grid()->currentRow(), grid()->currentColumn()).isEmpty(), "the wheel scrolled the cell away");
    press({K(Qt::ShiftModifier, Qt::Key_Backtab)});
    QCOMPARE(QApplication::focusWidget(), grid());
    QCOMPARE(grid()->currentRow(), 99);
    verifyFocusInView();
}

void ShortScreenTest::gridPagesAreWhatTheWindowShows_data()
{
    QTest::addColumn<QKeyCombination>("start");
    QTest::addColumn<QKeyCombination>("page");
    QTest::newRow("Page Down from the first row") << QKeyCombination(Qt::ControlModifier, Qt::Key_Home)
                                                  << QKeyCombination(Qt::Key_PageDown);
    QTest::newRow("Page Up from the last row") << QKeyCombination(Qt::ControlModifier, Qt::Key_End)
                                               << QKeyCombination(Qt::Key_PageUp);
}

void ShortScreenTest::gridPagesAreWhatTheWindowShows()
{
    // Where the window shows fewer of the grid's rows than the grid holds, a
    // page is the rows in view: those it showed before are the ones it
    // leaves, a row or so either way.
    QFETCH(QKeyCombination, start);
    QFETCH(QKeyCombination, page);
    calculate(QStringLiteral("100"));
    press({QKeyCombination(Qt::Key_Tab), QKeyCombination(Qt::Key_Tab), QKeyCombination(Qt::Key_Tab), start});
    int shown = 0;
    for (int row = 0; row < grid()->rowCount(); ++row) {
        const QRect cell = cellRect(row, grid()->currentColumn());
        shown += !cell.isEmpty() && visibleClientRect().contains(cell);
    }
    const int before = grid()->currentRow();
    press({page});
    const int moved = std::abs(grid()->currentRow() - before);
    QVERIFY2(std::abs(moved - shown) <= 1,
             qPrintable(QStringLiteral("a page of %1 rows, %2 shown").arg(moved).arg(shown)));
    verifyFocusInView();
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    ShortScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "short_screen_test.moc"
