// The window on a screen too short for it (registered for 1024 x 600, and for
// 1366 x 768 and 1280 x 1024 at QT_SCALE_FACTOR 2, as Qt's offscreen screen):
// it starts within the screen, where it fits at its designed place, and the
// keyboard reaches every control and cell with the focus kept in view.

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

#include <memory>

class ShortScreenTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithinTheScreen();
    void focusStaysInView_data();
    void focusStaysInView();
    void pageKeysScrollTheClientArea();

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
    // What the user sees of the focus, in the client area's coordinates: the
    // grid's current cell while the grid has the focus, else the control.
    QRect focusRect() const;
    // The part of the client area that the window shows.
    QRect visibleClientRect() const;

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

QRect ShortScreenTest::focusRect() const
{
    QWidget *focus = QApplication::focusWidget();
    QWidget *client = control<QWidget>("clientArea");
    if (focus != grid())
        return QRect(focus->mapTo(client, QPoint(0, 0)), focus->size());
    const QRect cell = grid()->visualRect(grid()->currentIndex());
    return QRect(grid()->viewport()->mapTo(client, cell.topLeft()), cell.size());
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
    const QList<K> intoTheGrid{tab, tab, tab};

    QTest::newRow("into the grid") << "24" << intoTheGrid << "StringGrid1";
    QTest::newRow("Ctrl+End") << "24" << intoTheGrid + QList<K>{ctrlEnd} << "StringGrid1";
    QTest::newRow("Down 16 times") << "24" << intoTheGrid + QList<K>(16, K(Qt::Key_Down)) << "StringGrid1";
    QTest::newRow("Down 23 times") << "24" << intoTheGrid + QList<K>(23, K(Qt::Key_Down)) << "StringGrid1";
    QTest::newRow("Page Down") << "24" << intoTheGrid + QList<K>{K(Qt::Key_PageDown)} << "StringGrid1";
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
}

void ShortScreenTest::focusStaysInView()
{
    QFETCH(QString, frets);
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(QString, focus);

    control<EditBox>("Edit2")->setText(frets);
    QTest::keyClick(control<QWidget>("Button1"), Qt::Key_Return);
    QTRY_VERIFY2(control<QScrollArea>("clientScrollArea")->verticalScrollBar()->isVisible(),
                 "the screen is lower than the grid");
    for (const QKeyCombination key : keys)
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QVERIFY2(visibleClientRect().contains(focusRect()),
             qPrintable(text(focusRect()) + " in " + text(visibleClientRect())));
}

void ShortScreenTest::pageKeysScrollTheClientArea()
{
    // Keys that the focused control has no use for scroll the window's own
    // client area, as in any scroll area: Page Down and Page Up on a button.
    QTest::keyClick(control<QWidget>("Button1"), Qt::Key_Return);
    QScrollBar *bar = control<QScrollArea>("clientScrollArea")->verticalScrollBar();
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(control<QWidget>("Button1"), Qt::Key_PageDown);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(visibleClientRect().contains(grid()->geometry().bottomLeft()));
    QTest::keyClick(control<QWidget>("Button1"), Qt::Key_PageUp);
    QCOMPARE(bar->value(), 0);
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    ShortScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "short_screen_test.moc"
