// The window's hold on Qt's xcb platform, from inside the program, on the X
// server and window manager that e2e/in_session.py starts for it: what Qt
// writes into WM_NORMAL_HINTS while the window is held does not stand, and
// answering it does not start an exchange of writes.

#include "application.h"
#include "tform1.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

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

xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection(), xcb_intern_atom(connection(), 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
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

} // namespace

class X11HoldTest : public QObject {
    Q_OBJECT

private slots:
    void qtsHintsDoNotStand();
};

void X11HoldTest::qtsHintsDoNotStand()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const auto window = static_cast<xcb_window_t>(form.winId());
    QTest::keyClick(form.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::Key_Return);

    // Held: no resizing, and any device pixel size.
    const auto held = [&] {
        const std::vector<std::uint32_t> h = sizeHints(window);
        return h[5] > 300 && h[5] == h[7] && h[6] == h[8] && h[9] <= 1 && h[10] <= 1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(held(), 10000);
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

int main(int argc, char **argv)
{
    Application app(argc, argv);
    X11HoldTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "x11_hold_test.moc"
