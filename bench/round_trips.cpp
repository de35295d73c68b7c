// Counts a process's X round trips up to its first paint, loaded with
// LD_PRELOAD into any Qt (or other xcb) program:
//
//   LD_PRELOAD=libround_trips.so FRETBOARD_ROUND_TRIPS=out.txt program
//
// At the first image put into a window or pixmap (the backing store's first
// flush) it writes one line to that file:
//
//   connections <n> waits <n> blocking <n>
//
//   connections  X connections opened (each costs its own setup exchange);
//   waits        replies asked for (xcb_wait_for_reply and its 64-bit form,
//                which Xlib uses, and xcb_request_check);
//   blocking     those of them that had to wait for the server: the reply
//                was not yet read, so the thread polled the socket or slept
//                until Qt's event reader read it. A batch of requests whose
//                replies are collected one after another costs one blocking
//                wait and several free ones.
//
// libxcb's own reply functions (xcb_intern_atom_reply, ...) call
// xcb_wait_for_reply through the dynamic linker, so they are counted too.

#include <xcb/xcb.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<long> connections{0}, waits{0}, blocking{0};
std::atomic<bool> reported{false};
thread_local int waitDepth = 0;
thread_local bool waitedHere = false;
thread_local int connectDepth = 0;

// The library's own function. Qt's xcb plugin, and with it libxcb and its
// extensions, may be loaded with dlopen() after this library, out of reach
// of RTLD_NEXT; it is loaded by the time its functions are called.
template <typename Function>
Function next(const char *name, const char *library = "libxcb.so.1")
{
    void *function = dlsym(RTLD_NEXT, name);
    if (!function) {
        if (void *handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD)) {
            function = dlsym(handle, name);
            dlclose(handle);
        }
    }
    if (!function)
        std::abort();
    return reinterpret_cast<Function>(function);
}

template <typename Call>
auto countedWait(Call call)
{
    const bool outer = waitDepth++ == 0;
    if (outer)
        waitedHere = false;
    auto result = call();
    if (--waitDepth == 0 && outer) {
        ++waits;
        if (waitedHere)
            ++blocking;
    }
    return result;
}

void reportFirstPaint()
{
    if (reported.exchange(true))
        return;
    const char *path = std::getenv("FRETBOARD_ROUND_TRIPS");
    if (!path)
        return;
    char line[128];
    const int length = std::snprintf(line, sizeof line, "connections %ld waits %ld blocking %ld\n", connections.load(),
                                     waits.load(), blocking.load());
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!write(fd, line, static_cast<size_t>(length));
        close(fd);
    }
}

} // namespace

extern "C" {

int poll(struct pollfd *fds, nfds_t count, int timeout)
{
    static const auto real = next<int (*)(pollfd *, nfds_t, int)>("poll", "libc.so.6");
    if (waitDepth > 0)
        waitedHere = true;
    return real(fds, count, timeout);
}

int pthread_cond_wait(pthread_cond_t *condition, pthread_mutex_t *mutex)
{
    // The current version, not the compatibility one dlsym() would give.
    static const auto real = reinterpret_cast<int (*)(pthread_cond_t *, pthread_mutex_t *)>(
        dlvsym(RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2"));
    if (waitDepth > 0)
        waitedHere = true;
    return real(condition, mutex);
}

void *xcb_wait_for_reply(xcb_connection_t *c, unsigned int request, xcb_generic_error_t **e)
{
    static const auto real = next<void *(*)(xcb_connection_t *, unsigned int, xcb_generic_error_t **)>(
        "xcb_wait_for_reply");
    return countedWait([&] { return real(c, request, e); });
}

void *xcb_wait_for_reply64(xcb_connection_t *c, uint64_t request, xcb_generic_error_t **e)
{
    static const auto real =
        next<void *(*)(xcb_connection_t *, uint64_t, xcb_generic_error_t **)>("xcb_wait_for_reply64");
    return countedWait([&] { return real(c, request, e); });
}

xcb_generic_error_t *xcb_request_check(xcb_connection_t *c, xcb_void_cookie_t cookie)
{
    static const auto real = next<xcb_generic_error_t *(*)(xcb_connection_t *, xcb_void_cookie_t)>("xcb_request_check");
    return countedWait([&] { return real(c, cookie); });
}

xcb_connection_t *xcb_connect_to_display_with_auth_info(const char *display, xcb_auth_info_t *auth, int *screen)
{
    static const auto real = next<xcb_connection_t *(*)(const char *, xcb_auth_info_t *, int *)>(
        "xcb_connect_to_display_with_auth_info");
    const bool outer = connectDepth++ == 0;
    xcb_connection_t *connection = real(display, auth, screen);
    --connectDepth;
    if (outer)
        ++connections;
    return connection;
}

xcb_connection_t *xcb_connect(const char *display, int *screen)
{
    static const auto real = next<xcb_connection_t *(*)(const char *, int *)>("xcb_connect");
    const bool outer = connectDepth++ == 0;
    xcb_connection_t *connection = real(display, screen);
    --connectDepth;
    if (outer)
        ++connections;
    return connection;
}

// The backing store's flush: MIT-SHM where the server offers it, else a
// plain image, else a copy from a server-side pixmap.
xcb_void_cookie_t xcb_shm_put_image(xcb_connection_t *c, uint32_t drawable, uint32_t gc, uint16_t totalWidth,
                                    uint16_t totalHeight, uint16_t srcX, uint16_t srcY, uint16_t srcWidth,
                                    uint16_t srcHeight, int16_t dstX, int16_t dstY, uint8_t depth, uint8_t format,
                                    uint8_t sendEvent, uint32_t segment, uint32_t offset)
{
    static const auto real = next<xcb_void_cookie_t (*)(xcb_connection_t *, uint32_t, uint32_t, uint16_t, uint16_t,
                                                        uint16_t, uint16_t, uint16_t, uint16_t, int16_t, int16_t,
                                                        uint8_t, uint8_t, uint8_t, uint32_t, uint32_t)>(
        "xcb_shm_put_image", "libxcb-shm.so.0");
    reportFirstPaint();
    return real(c, drawable, gc, totalWidth, totalHeight, srcX, srcY, srcWidth, srcHeight, dstX, dstY, depth, format,
                sendEvent, segment, offset);
}

xcb_void_cookie_t xcb_put_image(xcb_connection_t *c, uint8_t format, xcb_drawable_t drawable, xcb_gcontext_t gc,
                                uint16_t width, uint16_t height, int16_t dstX, int16_t dstY, uint8_t leftPad,
                                uint8_t depth, uint32_t length, const uint8_t *data)
{
    static const auto real = next<xcb_void_cookie_t (*)(xcb_connection_t *, uint8_t, xcb_drawable_t, xcb_gcontext_t,
                                                        uint16_t, uint16_t, int16_t, int16_t, uint8_t, uint8_t,
                                                        uint32_t, const uint8_t *)>("xcb_put_image");
    reportFirstPaint();
    return real(c, format, drawable, gc, width, height, dstX, dstY, leftPad, depth, length, data);
}

xcb_void_cookie_t xcb_copy_area(xcb_connection_t *c, xcb_drawable_t source, xcb_drawable_t destination,
                                xcb_gcontext_t gc, int16_t srcX, int16_t srcY, int16_t dstX, int16_t dstY,
                                uint16_t width, uint16_t height)
{
    static const auto real = next<xcb_void_cookie_t (*)(xcb_connection_t *, xcb_drawable_t, xcb_drawable_t,
                                                        xcb_gcontext_t, int16_t, int16_t, int16_t, int16_t, uint16_t,
                                                        uint16_t)>("xcb_copy_area");
    reportFirstPaint();
    return real(c, source, destination, gc, srcX, srcY, dstX, dstY, width, height);
}

} // extern "C"
