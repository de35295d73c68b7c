#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

// The X11 names the hold and the desktop watcher speak, interned in one
// round trip, and the few ways they read properties. Nothing here throws or
// allocates beyond what libxcb does (and libxcb reports a failure as a null
// reply, which reads as an absent property).
namespace x11 {

enum class Atom : std::uint8_t {
    NetWorkArea,
    NetCurrentDesktop,
    NetClientList,
    NetWmStrut,
    NetWmStrutPartial,
    NetWmState,
    NetWmStateMaximizedVert,
    NetWmStateMaximizedHorz,
    NetWmStateShaded,
    NetWmStateFullscreen,
    NetWmStateHidden,
    NetFrameExtents,
    WmState,
    NetSupported,
    NetSupportingWmCheck,
    NetRequestFrameExtents,
    NetWmWindowType,
    NetWmWindowTypeNormal,
    MotifWmHints,
    // Requests to the window manager, which other clients send to the root.
    NetWmMoveResize,
    NetMoveResizeWindow,
    NetActiveWindow,
    NetCloseWindow,
    NetRestackWindow,
    NetWmDesktop,
    KdeWmChangeState,
    Count
};

class Atoms {
public:
    // Asks for every name at once and waits once.
    void intern(xcb_connection_t *connection) noexcept;
    xcb_atom_t operator[](Atom atom) const noexcept { return values_[static_cast<std::size_t>(atom)]; }

private:
    std::array<xcb_atom_t, static_cast<std::size_t>(Atom::Count)> values_{};
};

// _GTK_WORKAREAS_D<desktop>, interned (one round trip).
xcb_atom_t monitorWorkAreasAtom(xcb_connection_t *connection, std::uint32_t desktop) noexcept;

template <typename T>
struct FreeReply {
    void operator()(T *value) const noexcept { std::free(value); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// A property of 32-bit items, asked for at once and read later, so that
// several can share one round trip.
class PropertyRead {
public:
    PropertyRead() = default;
    PropertyRead(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) noexcept;
    ~PropertyRead();
    PropertyRead(const PropertyRead &) = delete;
    PropertyRead &operator=(const PropertyRead &) = delete;
    // Waits for the value (nothing if none was asked for) and copies up to
    // out.size() items of it; returns how many it copied, 0 when the
    // property is absent or of another type or format.
    std::size_t read(std::span<std::uint32_t> out) noexcept;
    // After read(): how many items the whole property has, beyond what was
    // asked for too.
    std::size_t length() const noexcept { return length_; }
    // read() of a property that must have exactly out.size() items: a value
    // of another length is none.
    bool readExactly(std::span<std::uint32_t> out) noexcept { return read(out) == out.size() && length_ == out.size(); }

private:
    xcb_connection_t *connection_ = nullptr;
    xcb_get_property_cookie_t cookie_{};
    xcb_atom_t type_ = 0;
    bool asked_ = false;
    std::size_t length_ = 0;
};

// Blocking waits for a reply, counted: what one answer to the window
// manager costs, for the benchmark and the tests.
std::uint64_t roundTrips() noexcept;
void countRoundTrip() noexcept;

} // namespace x11
