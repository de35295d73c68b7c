#include "display_check.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// Qt 6.4's choice on Linux, in the order in which Qt tries them.
std::vector<std::string> platformsToTry()
{
    std::vector<std::string> platforms;
    if (const std::string chosen = environment("QT_QPA_PLATFORM"); !chosen.empty()) {
        for (std::size_t start = 0; start <= chosen.size();) {
            const std::size_t end = std::min(chosen.find(';', start), chosen.size());
            if (end > start)
                platforms.push_back(chosen.substr(start, end - start));
            start = end + 1;
        }
        if (!platforms.empty())
            return platforms;
    }
    if (!environment("WAYLAND_DISPLAY").empty() || environment("XDG_SESSION_TYPE") == "wayland")
        platforms.push_back("wayland");
    platforms.push_back("xcb");
    return platforms;
}

// Each returns what stands in the way, or nothing when the display is there.
std::optional<std::string> x11Problem()
{
    const std::string display = environment("DISPLAY");
    if (display.empty())
        return "DISPLAY is not set";
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return "cannot connect to the X display \"" + display + "\"";
    return std::nullopt;
}

std::optional<std::string> waylandProblem()
{
    if (!environment("WAYLAND_SOCKET").empty())
        return std::nullopt; // an open connection handed over by the compositor
    // Where libwayland looks: WAYLAND_DISPLAY, by default wayland-0, below
    // XDG_RUNTIME_DIR unless it is an absolute path.
    const std::string name = environment("WAYLAND_DISPLAY").empty() ? "wayland-0" : environment("WAYLAND_DISPLAY");
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtimeDir = environment("XDG_RUNTIME_DIR");
        if (runtimeDir.empty())
            return "XDG_RUNTIME_DIR, where the Wayland display \"" + name + "\" would be, is not set";
        path = runtimeDir + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bool connected = false;
    if (path.size() < sizeof address.sun_path) {
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        if (fd >= 0)
            close(fd);
    }
    if (!connected)
        return "cannot connect to the Wayland display \"" + name + "\"";
    return std::nullopt;
}

} // namespace

bool displayAvailable()
{
    std::string problems;
    for (const std::string &platform : platformsToTry()) {
        // A platform may carry arguments after a colon ("xcb:..."), which do
        // not change where its display is.
        const std::string name = platform.substr(0, platform.find(':'));
        std::optional<std::string> problem;
        if (name == "xcb")
            problem = x11Problem();
        else if (name.rfind("wayland", 0) == 0)
            problem = waylandProblem();
        if (!problem)
            return true;
        if (problems.find(*problem) == std::string::npos)
            problems += (problems.empty() ? "" : "; ") + *problem;
    }
    std::fprintf(stderr,
                 "fretboard: there is no display to show the window on (%s); run it in a desktop session, or set "
                 "DISPLAY to a running X server (such as :0) or WAYLAND_DISPLAY to a Wayland compositor\n",
                 problems.c_str());
    return false;
}

namespace {

QtMessageHandler qtHandler = nullptr;

struct HeldMessage {
    QtMsgType type;
    QString category;
    QString text;
};
QList<HeldMessage> &heldMessages()
{
    static QList<HeldMessage> messages;
    return messages;
}

void holdPlatformMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        heldMessages().append({type, QString::fromUtf8(context.category ? context.category : ""), text});
        return;
    }
    // The platform's own first word is the cause ("Could not find the Qt
    // platform plugin "x"", "Failed to initialize screen"); Qt's last words
    // only tell that nothing started.
    QString cause = text;
    for (const HeldMessage &message : heldMessages()) {
        if (message.category.startsWith(u"qt.qpa")) {
            cause = message.text;
            break;
        }
    }
    const std::string platform = environment("QT_QPA_PLATFORM");
    std::fprintf(stderr,
                 "fretboard: Qt's platform plugin%s%s%s cannot start (%s); run it in a desktop session, or set "
                 "QT_QPA_PLATFORM to xcb for X11 or wayland\n",
                 platform.empty() ? "" : " \"", platform.c_str(), platform.empty() ? "" : "\"",
                 qPrintable(cause.section(u'\n', 0, 0).simplified()));
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

void watchPlatformStart()
{
    qtHandler = qInstallMessageHandler(holdPlatformMessage);
}

void platformStarted()
{
    qInstallMessageHandler(qtHandler);
    const QList<HeldMessage> messages = std::exchange(heldMessages(), {});
    for (const HeldMessage &message : messages) {
        const QByteArray category = message.category.toUtf8();
        const QMessageLogContext context(nullptr, 0, nullptr, category.isEmpty() ? nullptr : category.constData());
        if (qtHandler)
            qtHandler(message.type, context, message.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message.text));
    }
}
