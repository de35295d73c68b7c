// The window's hold on Qt's xcb platform, from inside the program, on the X
// server and window manager that e2e/in_session.py starts for it: what Qt
// writes into WM_NORMAL_HINTS while the window is held does not stand, and
// answering it does not start an exchange of writes; what other clients
// write reaches the hold as untrusted input, and brings up no error box; a
// synthetic ConfigureNotify gives Qt no size and absurd frame extents no
// place; a snap-back costs the hold at most two blocking round trips.

#include "application.h"
#include "edit_box.h"
#include "tform1.h"
#include "x11_support.h"
#include "x11_atoms.h"
#include "x11_frame_hold.h"

#include <QAbstractNativeEventFilter>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QScopeGuard>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

using fretboard::testing::atom;
using fretboard::testing::connection;

// WM_NORMAL_HINTS of a window: flags, then min (5, 6), max (7, 8) and
// increments (9, 10) among the rest.
std::vector<std::uint32_t> sizeHints(xcb_window_t window)
{
    xcb_get_property_reply_t *value = xcb_get_property_reply(
        connection(),
        xcb_get_property(connection(), 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18), nullptr);
    std::vector<std::uint32_t> hints;
    if (value && value->format == 32) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(value));
        hints.assign(data, data + xcb_get_property_value_length(value) / 4);
    }
    std::free(value);
    hints.resize(18);
    return hints;
}

// Counts PropertyNotify events of WM_NORMAL_HINTS on one window, and sees a
// mark: a property of its own written on the window, whose PropertyNotify
// comes after every event sent before it.
class HintsWrites : public QAbstractNativeEventFilter {
public:
    explicit HintsWrites(xcb_window_t window) : window_(window), mark_(atom("_FRETBOARD_TEST_MARK")) {}
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *property = static_cast<const xcb_property_notify_event_t *>(message);
            if (property->window == window_ && property->atom == XCB_ATOM_WM_NORMAL_HINTS)
                ++count;
            if (property->window == window_ && property->atom == mark_)
                marked = true;
        }
        return false;
    }
    void mark()
    {
        marked = false;
        const std::uint32_t value = 1;
        xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, window_, mark_, XCB_ATOM_CARDINAL, 32, 1, &value);
        xcb_flush(connection());
    }
    int count = 0;
    bool marked = false;

private:
    xcb_window_t window_;
    xcb_atom_t mark_;
};

// Sees every message box that is shown, wherever it comes from.
class BoxSpy : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox *>(watched)) {
            ++shown;
            static_cast<QMessageBox *>(watched)->done(0);
        }
        return false;
    }
    int shown = 0;
};

void waitHeld(xcb_window_t window)
{
    const auto held = [&] {
        const std::vector<std::uint32_t> h = sizeHints(window);
        return h[5] > 300 && h[5] == h[7] && h[6] == h[8] && h[9] <= 1 && h[10] <= 1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(held(), 10000);
}

// Shows the window, calculates with Enter on the button, and waits until
// the window is held; the window's id, or 0 where it never showed.
xcb_window_t calculateAndWaitHeld(TForm1 &form)
{
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 0;
    const auto window = static_cast<xcb_window_t>(form.winId());
    QTest::keyClick(form.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::Key_Return);
    waitHeld(window);
    return window;
}

} // namespace

class X11HoldTest : public QObject {
    Q_OBJECT

private slots:
    void qtsHintsDoNotStand();
    void hostileStrutOpensNoBox();
    void snapBackWaitsLittle();
    void untrustedGeometryStands();
    void rawInputWithoutXInputLibrary();
    void laterCalculationAsksNothing_data();
    void laterCalculationAsksNothing();
    void destroyedFromOutsideCloses();
};

void X11HoldTest::qtsHintsDoNotStand()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    TForm1 form;
    const xcb_window_t window = calculateAndWaitHeld(form);
    QVERIFY(window != 0);

    // Held: no resizing, and any device pixel size.
    const std::vector<std::uint32_t> ours = sizeHints(window);

    // Qt writes its own hints for a new minimum size (and for any geometry
    // it sets); they give way to the hold's.
    HintsWrites writes(window);
    qApp->installNativeEventFilter(&writes);
    form.setMinimumSize(120, 90);
    QTRY_COMPARE_WITH_TIMEOUT(sizeHints(window), ours, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(writes.count >= 2, 10000); // Qt's and ours

    // And that is the end of it: reading back a write of our own starts no
    // other. Once the first mark is seen, every write made in answer to an
    // earlier one has been sent; the second mark brings its notification.
    writes.mark();
    QTRY_VERIFY_WITH_TIMEOUT(writes.marked, 10000);
    const int settled = writes.count;
    writes.mark();
    QTRY_VERIFY_WITH_TIMEOUT(writes.marked, 10000);
    QCOMPARE(writes.count, settled);
    qApp->removeNativeEventFilter(&writes);
}

void X11HoldTest::hostileStrutOpensNoBox()
{
    // The hold's handlers run inside Qt's own event delivery, outside the
    // boundary where a user's action can fail: they cannot throw.
    static_assert(noexcept(std::declval<X11FrameHold &>().nativeEventFilter(QByteArray(), nullptr, nullptr)));

    TForm1 form;
    const xcb_window_t window = calculateAndWaitHeld(form);
    QVERIFY(window != 0);
    const std::vector<std::uint32_t> held = sizeHints(window);

    BoxSpy boxes;
    qApp->installEventFilter(&boxes);
    HintsWrites writes(window);
    qApp->installNativeEventFilter(&writes);

    // A bar straight on the root, as awesome's is, whose strut reads 2^31
    // and more: negative as an int. The window manager ignores it (an
    // override-redirect window is not its to manage), so the work area it
    // publishes stands, and so must the hold's size for the window.
    xcb_connection_t *c = connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t bar = xcb_generate_id(c);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, bar, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, bar);
    std::vector<std::uint32_t> huge = {0x80000000u, 0xffffffffu, 0x80000000u, 0xffffffffu, 0, 0xffffffffu,
                                       0x80000000u, 0xffffffffu, 0, 0xffffffffu, 0x80000000u, 0xffffffffu};
    // And one of 100000 cardinals whose first twelve read as a dock's along
    // the bottom: no strut of any form, which window managers ignore.
    std::vector<std::uint32_t> malformed(100000, 0);
    malformed[3] = 300;
    malformed[11] = screen->width_in_pixels - 1u;
    for (const std::vector<std::uint32_t> &strut : {huge, malformed}) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, bar, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
                            static_cast<std::uint32_t>(strut.size()), strut.data());
        // Once the mark is seen the hold has read the strut; what it
        // decided runs before anything posted after that.
        writes.mark();
        QTRY_VERIFY_WITH_TIMEOUT(writes.marked, 10000);
        bool decided = false;
        QMetaObject::invokeMethod(qApp, [&] { decided = true; }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(decided, 10000);
        QCOMPARE(sizeHints(window), held);
        QCOMPARE(boxes.shown, 0);
    }

    xcb_destroy_window(c, bar);
    xcb_flush(c);
    qApp->removeNativeEventFilter(&writes);
    qApp->removeEventFilter(&boxes);
}

namespace {

// The client window's rectangle in root coordinates.
QRect clientRect(xcb_window_t window)
{
    xcb_connection_t *c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_translate_coordinates_reply_t *origin =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    const QRect rect = geometry && origin ? QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height)
                                          : QRect();
    std::free(geometry);
    std::free(origin);
    return rect;
}

// Sees the window's ConfigureNotify events that put it elsewhere than `held`.
class Displaced : public QAbstractNativeEventFilter {
public:
    Displaced(xcb_window_t window, QRect held) : window_(window), held_(held) {}
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
            const auto *configure = static_cast<const xcb_configure_notify_event_t *>(message);
            if (configure->window == window_ && (configure->response_type & 0x80) &&
                QPoint(configure->x, configure->y) != held_.topLeft())
                seen = true;
        }
        return false;
    }
    bool seen = false;

private:
    xcb_window_t window_;
    QRect held_;
};

// Sees the window's close event, which ends the program when the window
// is its last.
class CloseSeen : public QObject {
public:
    CloseSeen(bool *seen, QObject *parent) : QObject(parent), seen_(seen) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            *seen_ = true;
        return false;
    }

private:
    bool *seen_;
};

} // namespace

void X11HoldTest::snapBackWaitsLittle()
{
    TForm1 form;
    const xcb_window_t window = calculateAndWaitHeld(form);
    QVERIFY(window != 0);
    QTRY_COMPARE_WITH_TIMEOUT(clientRect(window).size(), QSize(int(sizeHints(window)[5]), int(sizeHints(window)[6])),
                              10000);
    const QRect placed = clientRect(window);

    // Moved by another client's request, which the window manager carries
    // out; the hold knows from the events where the window went and what
    // its states are, and asks to have it back without asking the server.
    for (int round = 0; round < 3; ++round) {
        Displaced displaced(window, placed);
        qApp->installNativeEventFilter(&displaced);
        const std::uint64_t before = x11::roundTrips();
        const std::uint32_t to[] = {static_cast<std::uint32_t>(placed.x() + 50 + 10 * round),
                                    static_cast<std::uint32_t>(placed.y() + 40)};
        xcb_configure_window(connection(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
        xcb_flush(connection());
        QTRY_VERIFY_WITH_TIMEOUT(displaced.seen, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(clientRect(window), placed, 10000);
        bool idle = false;
        QMetaObject::invokeMethod(qApp, [&] { idle = true; }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(idle, 10000);
        qApp->removeNativeEventFilter(&displaced);
        QVERIFY2(x11::roundTrips() - before <= 2,
                 qPrintable(QStringLiteral("%1 blocking round trips").arg(x11::roundTrips() - before)));
    }
}

namespace {

// Sees a mark: a property another connection writes on the window after
// what it sent before, whose PropertyNotify comes after all of that.
class Mark : public QAbstractNativeEventFilter {
public:
    Mark(xcb_connection_t *from, xcb_window_t window)
        : from_(from), window_(window), atom_(atom("_FRETBOARD_TEST_OTHER_MARK"))
    {
        qApp->installNativeEventFilter(this);
    }
    ~Mark() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *property = static_cast<const xcb_property_notify_event_t *>(message);
            seen |= property->window == window_ && property->atom == atom_;
        }
        return false;
    }
    // Writes the mark and waits until it is seen and what was decided on
    // the events before it has run.
    bool set()
    {
        seen = false;
        const std::uint32_t value = 1;
        xcb_change_property(from_, XCB_PROP_MODE_REPLACE, window_, atom_, XCB_ATOM_CARDINAL, 32, 1, &value);
        xcb_flush(from_);
        if (!QTest::qWaitFor([this] { return seen; }, 10000))
            return false;
        bool idle = false;
        QMetaObject::invokeMethod(qApp, [&] { idle = true; }, Qt::QueuedConnection);
        return QTest::qWaitFor([&] { return idle; }, 10000);
    }
    bool seen = false;

private:
    xcb_connection_t *from_;
    xcb_window_t window_;
    xcb_atom_t atom_;
};

// Counts the window's ConfigureNotify events.
class Configures : public QAbstractNativeEventFilter {
public:
    explicit Configures(xcb_window_t window) : window_(window) { qApp->installNativeEventFilter(this); }
    ~Configures() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY)
            count += static_cast<const xcb_configure_notify_event_t *>(message)->window == window_;
        return false;
    }
    int count = 0;

private:
    xcb_window_t window_;
};

// Waits until the window manager has handled all that was sent before: it
// carries out a configure request of an unmapped window of another
// client's in its turn.
bool windowManagerHandled(xcb_connection_t *other)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const xcb_window_t probe = xcb_generate_id(other);
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(other, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const std::uint32_t place[] = {7, 7};
    xcb_configure_window(other, probe, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    xcb_flush(other);
    bool handled = false;
    const bool done = QTest::qWaitFor(
        [&] {
            while (xcb_generic_event_t *event = xcb_poll_for_event(other)) {
                handled |= (event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY &&
                           reinterpret_cast<xcb_configure_notify_event_t *>(event)->window == probe;
                std::free(event);
            }
            return handled;
        },
        10000);
    xcb_destroy_window(other, probe);
    xcb_flush(other);
    return done;
}

// Waits until the window manager and the hold are quiet: a round in which
// the window manager handles all sent before and the hold decides on all
// it said, with no ConfigureNotify of the window.
bool quiet(xcb_connection_t *other, Mark &mark, xcb_window_t window)
{
    for (int round = 0; round < 20; ++round) {
        Configures configures(window);
        if (!windowManagerHandled(other) || !mark.set())
            return false;
        if (configures.count == 0)
            return true;
    }
    return false;
}

} // namespace

void X11HoldTest::untrustedGeometryStands()
{
    TForm1 form;
    const xcb_window_t window = calculateAndWaitHeld(form);
    QVERIFY(window != 0);
    QTRY_COMPARE_WITH_TIMEOUT(clientRect(window).size(), QSize(int(sizeHints(window)[5]), int(sizeHints(window)[6])),
                              10000);
    const QRect placed = clientRect(window);
    // Qt takes the size the server gave in its own time, after the hints.
    QTRY_COMPARE_WITH_TIMEOUT(form.size(), placed.size(), 10000);
    const QSize size = form.size();

    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(other));
    const auto closeOther = qScopeGuard([other] { xcb_disconnect(other); });
    Mark mark(other, window);

    // Any client can send the window a synthetic ConfigureNotify. It tells
    // where the window manager has put the window; a size of 65535 in it
    // would have Qt paint into gigabytes of shared memory.
    xcb_configure_notify_event_t notify{};
    notify.response_type = XCB_CONFIGURE_NOTIFY;
    notify.event = notify.window = window;
    notify.x = static_cast<std::int16_t>(placed.x());
    notify.y = static_cast<std::int16_t>(placed.y());
    notify.width = notify.height = 65535;
    xcb_send_event(other, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&notify));
    QVERIFY(quiet(other, mark, window));
    QCOMPARE(form.size(), size);
    QCOMPARE(clientRect(window), placed);

    // _NET_FRAME_EXTENTS are the window manager's to write, but anyone can:
    // a frame no window manager gives, wider or higher than half the work
    // area, is not planned with, and the window is held where it was. Nor
    // is a plausible one that reaches past the window manager's own frame
    // window around the client, where no decoration can be: 300 px on the
    // left, 200 at the bottom.
    const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    for (const std::array<std::uint32_t, 4> &absurd :
         {std::array<std::uint32_t, 4>{1152, 0, 0, 0}, {0, 0, 0xffffffffu, 0xffffffffu}, {0, 0, 700, 0},
          {0, 900, 0, 0}, {300, 0, 0, 0}, {0, 0, 0, 200}}) {
        xcb_change_property(other, XCB_PROP_MODE_REPLACE, window, extents, XCB_ATOM_CARDINAL, 32, 4, absurd.data());
        QVERIFY(quiet(other, mark, window));
        // The snap-back costs what it costs with the window manager's own.
        const std::uint64_t before = x11::roundTrips();
        Displaced displaced(window, placed);
        qApp->installNativeEventFilter(&displaced);
        const std::uint32_t to[] = {static_cast<std::uint32_t>(placed.x() + 50),
                                    static_cast<std::uint32_t>(placed.y() + 40)};
        xcb_configure_window(other, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
        xcb_flush(other);
        QTRY_VERIFY_WITH_TIMEOUT(displaced.seen, 10000);
        qApp->removeNativeEventFilter(&displaced);
        QVERIFY(quiet(other, mark, window));
        QCOMPARE(clientRect(window), placed);
        QVERIFY2(x11::roundTrips() - before <= 2,
                 qPrintable(QStringLiteral("%1 blocking round trips").arg(x11::roundTrips() - before)));
    }
}

namespace {

// The hold's trace lines, as the logging category writes them.
QStringList traced;
QtMessageHandler previousHandler = nullptr;

void keepTrace(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category) == "fretboard.hold")
        traced << message;
    else if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

void X11HoldTest::rawInputWithoutXInputLibrary()
{
    // XInput's raw events tell the hold when a window manager's drag ends,
    // whoever grabbed the pointer for it; a bare Qt window loads no XInput
    // library of the system's, and neither does the program.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QVERIFY2(!maps.readAll().contains("libxcb-xinput"), "libxcb-xinput is loaded");

    QLoggingCategory::setFilterRules(QStringLiteral("fretboard.hold=true"));
    previousHandler = qInstallMessageHandler(keepTrace);
    const auto restore = qScopeGuard([] {
        qInstallMessageHandler(previousHandler);
        QLoggingCategory::setFilterRules(QString());
    });
    TForm1 form;
    QVERIFY(calculateAndWaitHeld(form) != 0);
    traced.clear();
    // A click by the XTest extension on the dock, outside the window: the
    // raw events come all the same.
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection())).data;
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("mousemove"), QString::number(5),
                                QString::number(screen->height_in_pixels - 5), QStringLiteral("click"),
                                QStringLiteral("1")}),
             0);
    const auto traces = [](const char *fact) {
        return std::any_of(traced.begin(), traced.end(),
                           [fact](const QString &line) { return line.endsWith(QLatin1Char(' ') + QLatin1String(fact)); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(traces("button-down") && traces("button-up"), 10000);
}

namespace {

// Counts the passes that paint a window's widgets: each begins with an
// UpdateRequest the window handles.
class Paints : public QObject {
public:
    explicit Paints(QWidget *window) : window_(window) { qApp->installEventFilter(this); }
    ~Paints() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::UpdateRequest)
            ++passes;
        return false;
    }
    int passes = 0;

private:
    QWidget *window_;
};

} // namespace

void X11HoldTest::laterCalculationAsksNothing_data()
{
    QTest::addColumn<bool>("falseExtents");
    QTest::newRow("the window manager's extents") << false;
    // Left there by another client: the hold plans with the frame window's
    // margins, which it has already read.
    QTest::newRow("extents past the frame window") << true;
}

void X11HoldTest::laterCalculationAsksNothing()
{
    // The window stands on its rectangle: a later calculation asks the
    // window manager nothing, waits for nothing, asks the server nothing,
    // and paints the new rows once.
    QFETCH(bool, falseExtents);
    TForm1 form;
    const xcb_window_t window = calculateAndWaitHeld(form);
    QVERIFY(window != 0);
    QTRY_COMPARE_WITH_TIMEOUT(clientRect(window).size(), QSize(int(sizeHints(window)[5]), int(sizeHints(window)[6])),
                              10000);
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(other));
    const auto closeOther = qScopeGuard([other] { xcb_disconnect(other); });
    Mark mark(other, window);
    QVERIFY(quiet(other, mark, window));
    if (falseExtents) {
        const QRect placed = clientRect(window);
        const std::array<std::uint32_t, 4> left300{300, 0, 0, 0};
        xcb_change_property(other, XCB_PROP_MODE_REPLACE, window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32,
                            4, left300.data());
        QVERIFY(quiet(other, mark, window));
        QCOMPARE(clientRect(window), placed);
    }

    QLoggingCategory::setFilterRules(QStringLiteral("fretboard.hold=true"));
    previousHandler = qInstallMessageHandler(keepTrace);
    const auto restore = qScopeGuard([] {
        qInstallMessageHandler(previousHandler);
        QLoggingCategory::setFilterRules(QString());
    });
    // Twelve frets this time, so that the table changes; the edit box is
    // painted before the calculation.
    form.findChild<EditBox *>(QStringLiteral("Edit2"))->setText(QStringLiteral("12"));
    QVERIFY(quiet(other, mark, window));
    traced.clear();
    Paints paints(&form);
    const std::uint64_t before = x11::roundTrips();
    QTest::keyClick(form.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::Key_Return);
    QVERIFY(quiet(other, mark, window));
    QCOMPARE(x11::roundTrips() - before, std::uint64_t(0));
    QStringList requests;
    for (const QString &line : traced) {
        if (line.startsWith(QLatin1String("> ")) && line != QLatin1String("> schedule-settle"))
            requests << line;
    }
    QCOMPARE(requests, QStringList());
    QCOMPARE(paints.passes, 1);
    QCOMPARE(form.findChild<QTableWidget *>(QStringLiteral("StringGrid1"))->rowCount(), 12);
}

void X11HoldTest::destroyedFromOutsideCloses()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::keyClick(form.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::Key_Return);
    waitHeld(static_cast<xcb_window_t>(form.winId()));
    bool closed = false;
    form.installEventFilter(new CloseSeen(&closed, &form));

    // Another client destroys the window, as xdotool windowclose does: the
    // program ends as if the window had been closed.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(other));
    xcb_destroy_window(other, static_cast<xcb_window_t>(form.winId()));
    xcb_flush(other);
    QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 10000);
    xcb_disconnect(other);
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    X11HoldTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "x11_hold_test.moc"
