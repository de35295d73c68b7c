#pragma once

#include <QMargins>
#include <QRect>

#include <cstdint>
#include <optional>

// What the hold asks of the window manager, decided from what it knows:
// the desktop's work area, the window's own state and what it asked last.
// A pure function of plain data, so that every situation met on a real
// desktop can be a row of a table.
namespace hold {

// The _NET_WM_STATE flags that matter here.
enum StateFlag : unsigned {
    kMaximizedVert = 1u << 0,
    kMaximizedHorz = 1u << 1,
    kShaded = 1u << 2,
    kFullscreen = 1u << 3,
    kHidden = 1u << 4,
};
constexpr unsigned kMaximized = kMaximizedVert | kMaximizedHorz;

// ICCCM's WM_STATE, or none yet.
enum class WmState : std::uint8_t { Absent, Withdrawn, Normal, Iconic };

struct Window {
    bool mapped = false; // the client window itself, as MapNotify and UnmapNotify say
    WmState wmState = WmState::Absent;
    unsigned states = 0; // StateFlag
    QRect client;        // in root coordinates, device pixels
    bool operator==(const Window &) const = default;
};

// Minimised is what WM_STATE Iconic says, and only while the window is not
// shaded: openbox puts a shaded window in the iconic state too, while
// xfwm4, kwin and mutter unmap a shaded one and keep it Normal, and mutter
// and metacity flag it hidden as well.
bool minimised(const Window &window) noexcept;

// What was asked last, and from where: a window manager that left the
// window there had said no, and says it again to the same request.
struct Asked {
    QRect client;      // the client rectangle asked for
    QRect from;        // where the window stood
    unsigned states;   // and its states
    std::uint32_t era; // Situation::era when asked
    bool operator==(const Asked &) const = default;
};

struct Situation {
    // The primary monitor's work area; none where the desktop publishes
    // nothing to know it by (Xwayland under weston, a bare X server).
    std::optional<QRect> workArea;
    // The frame the window manager gives the held window: its extents, or
    // before it has seen the hold's hints, those of a window that cannot be
    // resized.
    QMargins frame;
    Window window;
    std::optional<Asked> lastAsked;
    // Counts what the hold has seen the window manager do on its own since
    // the start: a change of the window's states, the end of one of its own
    // moves or resizes. An answer to a request asked in another era says
    // nothing about what it would do now.
    std::uint32_t era = 0;
    // The window manager runs a move or resize of its own (it holds the
    // keyboard): what is asked meanwhile is ignored by some (kwin).
    bool managerBusy = false;
    // The size hints last written let the window be resized (see
    // Decision::resizable): fixed ones are still to follow.
    bool resizable = false;
    // The era in which the hold last made the window resizable to end a
    // maximised state the window manager kept: once an era, so that one
    // that never ends it (awesome) is not asked round and round.
    std::optional<std::uint32_t> resizableEra;
};

enum class Outcome : std::uint8_t {
    Idle,      // not shown, or minimised: it comes back when restored
    Wait,      // the window manager is busy: decide again when it is done
    Placed,    // on the work area in the normal state
    Stands,    // asked from this very situation before: what the window manager made of it stands
    Send,      // the requests below
    Maximize,  // no work area can be known: ask for the maximised state, the window manager's own
};

struct Decision {
    Outcome outcome = Outcome::Idle;
    // For Send, in this order: the states to take away before the configure
    // request (shaded: a shaded window may not be moved), the configure
    // request, the states to take away after it (maximised, fullscreen).
    unsigned removeFirst = 0;
    std::optional<QRect> configure;
    unsigned removeAfter = 0;
    // For Send: size hints that let the window be resized, in place of
    // fixed ones. kwin ends no maximised state of a window it cannot
    // resize: where it kept the flags of a window maximised before the
    // hold began (a double click on the caption before the first
    // calculation), they are taken away while the window is resizable, and
    // the next decision fixes the size again.
    bool resizable = false;
    // For Send and Maximize: what is asked, to be given back as lastAsked.
    Asked asked{};
    // The client rectangle that puts the frame on the work area, wherever
    // one is known.
    std::optional<QRect> target;
};

Decision decide(const Situation &situation) noexcept;

// So many requests in a row, never placed and never refused, and the window
// stands where it is: a window manager that answered each request with a
// change of its own would open an era each time.
constexpr unsigned kMaxBatchesInARow = 16;

} // namespace hold
