/*
 * Wraps libxcb's split between sending a request and collecting its reply: atom names and property
 * reads go out first, and the wait comes when a reply is collected. A failed intern leaves
 * XCB_ATOM_NONE, which PropertyRead takes as nothing to ask, so a missing name ends as an empty
 * read and not as an error. PropertyRead::read() does not count its own wait; callers call
 * countRoundTrip() once for each batch they send.
 */
#include "x11_atoms.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace x11 {

namespace {

// In the order of Atom.
constexpr std::array<const char *, static_cast<std::size_t>(Atom::Count)> kNames = {
    "_NET_WORKAREA",
    "_NET_CURRENT_DESKTOP",
    "_NET_CLIENT_LIST",
    "_NET_WM_STRUT",
    "_NET_WM_STRUT_PARTIAL",
    "_NET_WM_STATE",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_SHADED",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_HIDDEN",
    "_NET_FRAME_EXTENTS",
    "WM_STATE",
    "_NET_SUPPORTED",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_REQUEST_FRAME_EXTENTS",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_MOTIF_WM_HINTS",
    "_NET_WM_MOVERESIZE",
    "_NET_MOVERESIZE_WINDOW",
    "_NET_ACTIVE_WINDOW",
    "_NET_CLOSE_WINDOW",
    "_NET_RESTACK_WINDOW",
    "_NET_WM_DESKTOP",
    "_KDE_WM_CHANGE_STATE",
};

std::atomic<std::uint64_t> waits{0};

} // namespace

void Atoms::intern(xcb_connection_t *connection) noexcept
{
    std::array<xcb_intern_atom_cookie_t, kNames.size()> cookies{};
    // All requests are sent before the first reply is awaited; collecting inside this loop would
    // cost a round trip per name.
    for (std::size_t i = 0; i < kNames.size(); ++i)
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(kNames[i])), kNames[i]);
    countRoundTrip();
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const Reply<xcb_intern_atom_reply_t> interned(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        values_[i] = interned ? interned->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
}

xcb_atom_t monitorWorkAreasAtom(xcb_connection_t *connection, std::uint32_t desktop) noexcept
{
    char name[40];
    const int length = std::snprintf(name, sizeof name, "_GTK_WORKAREAS_D%u", static_cast<unsigned>(desktop));
    // The longest name, 16 characters and ten digits, takes 27 bytes with its terminator, so it
    // fits.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof name)
        return XCB_ATOM_NONE;
    countRoundTrip();
    const Reply<xcb_intern_atom_reply_t> interned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(length), name), nullptr));
    return interned ? interned->atom : xcb_atom_t{XCB_ATOM_NONE};
}

PropertyRead::PropertyRead(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                           xcb_atom_t type) noexcept
    : connection_(connection), type_(type), asked_(property != XCB_ATOM_NONE)
{
    // 1024 items are more than any property read here can mean.
    if (asked_)
        cookie_ = xcb_get_property(connection, 0, window, property, type, 0, 1024);
}

PropertyRead::~PropertyRead()
{
    // A reply nobody collects would otherwise stay queued in the connection.
    if (asked_)
        xcb_discard_reply(connection_, cookie_.sequence);
}

std::size_t PropertyRead::read(std::span<std::uint32_t> out) noexcept
{
    if (!asked_)
        return 0;
    // Cleared before the wait, since the cookie is good for one reply: the destructor must not
    // discard it again, and a second read() returns 0.
    asked_ = false;
    const Reply<xcb_get_property_reply_t> value(xcb_get_property_reply(connection_, cookie_, nullptr));
    if (!value || value->format != 32 || value->type != type_)
        return 0;
    const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(value.get()));
    const auto count = static_cast<std::size_t>(std::max(0, xcb_get_property_value_length(value.get())) / 4);
    // With 1500 items, 1024 arrive and bytes_after is 1904, so the length is 1024 + 476 = 1500,
    // however small `out` is.
    length_ = count + value->bytes_after / 4;
    std::copy_n(data, std::min(count, out.size()), out.begin());
    return std::min(count, out.size());
}

std::uint64_t roundTrips() noexcept
{
    return waits.load(std::memory_order_relaxed);
}

void countRoundTrip() noexcept
{
    // Relaxed is enough: the counter orders no other data.
    waits.fetch_add(1, std::memory_order_relaxed);
}

} // namespace x11
