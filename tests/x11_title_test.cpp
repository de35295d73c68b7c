// The error box's caption on Qt's xcb platform, as the window manager reads
// it, inside the X session that e2e/in_session.py starts. The test program
// runs as a copy named ".hidden", whose application title is empty by the
// title rule (the name is cut at its first ".").

#include "application.h"
#include "edit_box.h"
#include "errorbox.h"
#include "tform1.h"
#include "x11_support.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

using fretboard::testing::atom;
using fretboard::testing::connection;

// A text property of a window as the X server holds it; a reply is the
// server's answer after every request sent before it.
QByteArray property(xcb_window_t window, xcb_atom_t name)
{
    xcb_get_property_reply_t *value = xcb_get_property_reply(
        connection(), xcb_get_property(connection(), 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    QByteArray text;
    if (value && value->format == 8)
        text =
            QByteArray(static_cast<const char *>(xcb_get_property_value(value)), xcb_get_property_value_length(value));
    std::free(value);
    return text;
}

struct Titles {
    bool shown = false;
    QByteArray netWmName;
    QByteArray wmName;
};

// The titles of the modal box that `action` brings up, read while it is up.
Titles boxTitles(const std::function<void()> &action)
{
    Titles titles;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return;
        poll.stop();
        titles.shown = true;
        const auto window = static_cast<xcb_window_t>(box->winId());
        titles.netWmName = property(window, atom("_NET_WM_NAME"));
        titles.wmName = property(window, XCB_ATOM_WM_NAME);
        const QPointer<QWidget> guard(box);
        QTest::keyClick(box, Qt::Key_Return);
        if (guard && guard->isVisible())
            guard->close();
    });
    poll.start();
    action();
    return titles;
}

} // namespace

class X11TitleTest : public QObject {
    Q_OBJECT

private slots:
    void emptyTitleShowsEmpty();
    void otherTitlesStayAsQtWritesThem();
};

void X11TitleTest::emptyTitleShowsEmpty()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), QStringLiteral(".hidden"));
    QCOMPARE(static_cast<Application *>(qApp)->title(), QString());

    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.findChild<EditBox *>(QStringLiteral("Edit1"))->setText(QStringLiteral("abc"));
    const Titles titles =
        boxTitles([&] { QTest::keyClick(form.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::Key_Return); });
    QVERIFY(titles.shown);
    QCOMPARE(titles.netWmName, QByteArray());
    QCOMPARE(titles.wmName, QByteArray());
}

void X11TitleTest::otherTitlesStayAsQtWritesThem()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Titles titles = boxTitles([&] {
        ErrorBox box(QStringLiteral("Гриф"), QStringLiteral("'abc' is not a valid integer value."), &window);
        box.exec();
    });
    QVERIFY(titles.shown);
    QCOMPARE(QString::fromUtf8(titles.netWmName), QStringLiteral("Гриф"));
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    X11TitleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "x11_title_test.moc"
