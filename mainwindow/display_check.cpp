#include "display_check.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/mman.h>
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

// A text from the environment or from a library, fit for one line on a
// terminal: control characters (newlines, escapes, C1 controls), the marks
// that turn the direction of what follows, and bytes that are not UTF-8
// are written as escapes (\n, \x1b, \u202e), so that the line stays one
// line and the terminal receives nothing but text.
std::string visible(const std::string &text)
{
    std::string shown;
    const auto escape = [&shown](const char *format, unsigned value) {
        char buffer[12];
        std::snprintf(buffer, sizeof buffer, format, value);
        shown += buffer;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte == '\n')
                shown += "\\n";
            else if (byte == '\r')
                shown += "\\r";
            else if (byte == '\t')
                shown += "\\t";
            else if (byte < 0x20 || byte == 0x7f)
                escape("\\x%02x", byte);
            else
                shown += static_cast<char>(byte);
            ++i;
            continue;
        }
        // One UTF-8 sequence, shortest form, no surrogates.
        const int length = byte >= 0xc2 && byte <= 0xdf ? 2 : byte >= 0xe0 && byte <= 0xef ? 3
                           : byte >= 0xf0 && byte <= 0xf4                                 ? 4
                                                                                          : 0;
        char32_t code = length == 2 ? byte & 0x1f : length == 3 ? byte & 0x0f : byte & 0x07;
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xc0) == 0x80;
            code = code << 6 | (next & 0x3f);
        }
        valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && (code < 0x10000 || code > 0x10ffff)) &&
                !(code >= 0xd800 && code <= 0xdfff);
        if (!valid) {
            escape("\\x%02x", byte);
            ++i;
            continue;
        }
        const bool control = code >= 0x80 && code <= 0x9f;
        const bool direction = code == 0x061c || code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) ||
                               (code >= 0x2066 && code <= 0x2069);
        if (control || direction || code == 0x2028 || code == 0x2029)
            escape("\\u%04x", static_cast<unsigned>(code));
        else
            shown.append(text, i, static_cast<std::size_t>(length));
        i += static_cast<std::size_t>(length);
    }
    return shown;
}

// A value from the environment, in double quotes; a quote or backslash of
// its own is escaped, so that the quotes show where it ends.
std::string quoted(const std::string &value)
{
    std::string escaped;
    for (const char c : value) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return '"' + visible(escaped) + '"';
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

// Each returns what stands in the way, or nothing when the display may be
// there. Whether an X server answers on DISPLAY is left to Qt's own
// connection, the program's only one: where it fails, the end of the
// platform's start says so (see holdPlatformMessage).
std::optional<std::string> x11Problem()
{
    if (environment("DISPLAY").empty())
        return "DISPLAY is not set";
    return std::nullopt;
}

std::string x11ConnectionProblem(const std::string &reason)
{
    std::string problem = "cannot connect to the X display " + quoted(environment("DISPLAY"));
    if (!reason.empty())
        problem += ": " + reason;
    return problem;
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
            return "XDG_RUNTIME_DIR, where the Wayland display " + quoted(name) + " would be, is not set";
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
        return "cannot connect to the Wayland display " + quoted(name);
    return std::nullopt;
}

} // namespace

namespace {

// What the checks before the application object found on the way to the
// platform that Qt is left to start.
std::string &problemsFound()
{
    static std::string problems;
    return problems;
}

void addProblem(const std::string &problem)
{
    std::string &problems = problemsFound();
    if (problems.find(problem) == std::string::npos)
        problems += (problems.empty() ? "" : "; ") + problem;
}

void reportNoDisplay()
{
    std::fprintf(stderr,
                 "fretboard: there is no display to show the window on (%s); run it in a desktop session, or set "
                 "DISPLAY to a running X server (such as :0) or WAYLAND_DISPLAY to a Wayland compositor\n",
                 problemsFound().c_str());
    std::fflush(stderr);
}

} // namespace

bool displayAvailable()
{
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
        addProblem(*problem);
    }
    reportNoDisplay();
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

// While the platform starts, what the libraries below Qt write to standard
// error themselves (Xlib the server's reason for refusing a connection,
// "Invalid MIT-MAGIC-COOKIE-1 key") goes to a file in memory: given on if
// the platform starts, made part of the one line if it does not.
int savedStderr = -1;
int capturedStderr = -1;

void captureStderr()
{
    std::fflush(stderr);
    capturedStderr = memfd_create("fretboard-stderr", MFD_CLOEXEC);
    if (capturedStderr < 0)
        return;
    savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (savedStderr < 0 || dup2(capturedStderr, STDERR_FILENO) < 0) {
        if (savedStderr >= 0)
            close(savedStderr);
        close(capturedStderr);
        savedStderr = capturedStderr = -1;
    }
}

std::string releaseStderr()
{
    if (capturedStderr < 0)
        return {};
    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    std::string text;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t count = pread(capturedStderr, buffer, sizeof buffer, offset);
        if (count <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
    close(capturedStderr);
    savedStderr = capturedStderr = -1;
    return text;
}

// The lines of a text joined into one, blank ones left out.
std::string oneLine(const std::string &text)
{
    std::string line;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = QString::fromUtf8(text.data() + start, static_cast<qsizetype>(end - start))
                               .trimmed()
                               .toStdString();
        if (!part.empty())
            line += (line.empty() ? "" : "; ") + part;
        start = end + 1;
    }
    return line;
}

void holdPlatformMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        heldMessages().append({type, QString::fromUtf8(context.category ? context.category : ""), text});
        return;
    }
    const std::string libraries = releaseStderr();
    // Qt's xcb platform found no X server that would take it: there is no
    // display, as far as the program can tell, and the reason is the
    // server's or the library's.
    for (const HeldMessage &message : heldMessages()) {
        if (message.category == u"qt.qpa.xcb" && message.text.startsWith(u"could not connect to display")) {
            addProblem(x11ConnectionProblem(visible(oneLine(libraries))));
            reportNoDisplay();
            std::_Exit(1);
        }
    }
    // The platform's own first word is the cause ("Could not find the Qt
    // platform plugin "x"", "Failed to initialize screen"); Qt's last words
    // only tell that nothing started.
    QString cause = text.section(u'\n', 0, 0);
    for (const HeldMessage &message : heldMessages()) {
        if (message.category.startsWith(u"qt.qpa")) {
            cause = message.text;
            break;
        }
    }
    const std::string platform = environment("QT_QPA_PLATFORM");
    std::fprintf(stderr,
                 "fretboard: Qt's platform plugin%s%s cannot start (%s); run it in a desktop session, or set "
                 "QT_QPA_PLATFORM to xcb for X11 or wayland\n",
                 platform.empty() ? "" : " ", platform.empty() ? "" : quoted(platform).c_str(),
                 visible(cause.trimmed().toStdString()).c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

void watchPlatformStart()
{
    captureStderr();
    qtHandler = qInstallMessageHandler(holdPlatformMessage);
}

void platformStarted()
{
    qInstallMessageHandler(qtHandler);
    const std::string libraries = releaseStderr();
    if (!libraries.empty())
        (void)!write(STDERR_FILENO, libraries.data(), libraries.size());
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
