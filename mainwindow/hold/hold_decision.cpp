#include "hold_decision.h"

namespace hold {

bool minimised(const Window &window) noexcept
{
    return window.wmState == WmState::Iconic && !(window.states & kShaded);
}

Decision decide(const Situation &s) noexcept
{
    Decision d;
    const Window &w = s.window;
    // Not shown yet, withdrawn, or minimised: nothing to hold until the
    // window manager shows it again. A Normal window that is not mapped is
    // shaded (or on its way to the screen), and is held.
    const bool shown = w.mapped || w.wmState == WmState::Normal || (w.wmState == WmState::Iconic && !minimised(w));
    if (!shown || minimised(w))
        return d;

    if (!s.workArea) {
        if ((w.states & kMaximized) == kMaximized) {
            d.outcome = Outcome::Placed;
            return d;
        }
        d.asked = Asked{{}, w.client, w.states, s.era};
        if (s.lastAsked == d.asked) {
            d.outcome = Outcome::Stands;
            return d;
        }
        d.outcome = s.managerBusy ? Outcome::Wait : Outcome::Maximize;
        return d;
    }

    const QRect target = s.workArea->marginsRemoved(s.frame);
    d.target = target;
    if (target.isEmpty()) {
        d.outcome = Outcome::Stands; // a frame larger than the work area: nothing to ask for
        return d;
    }
    const unsigned remove = w.states & (kShaded | kMaximized | kFullscreen);
    if (w.client == target && !remove && !s.resizable) {
        d.outcome = Outcome::Placed;
        return d;
    }
    d.asked = Asked{target, w.client, w.states, s.era};
    // The batch before was answered by leaving the window as it was. Where
    // that kept it maximised, the window manager may have refused because
    // the window could not be resized: once in an era, the maximised state
    // is ended while it can be, with the configure request after it, since
    // ending it may take the window back to where it was before.
    const bool refused = s.lastAsked == d.asked && !s.resizable;
    const bool keptMaximised = refused && (remove & kMaximized) && s.resizableEra != s.era;
    if (refused && !keptMaximised) {
        d.outcome = Outcome::Stands;
        return d;
    }
    if (s.managerBusy) {
        d.outcome = Outcome::Wait;
        return d;
    }
    d.outcome = Outcome::Send;
    if (keptMaximised) {
        d.resizable = true;
        d.removeFirst = remove;
        d.configure = target;
        return d;
    }
    d.removeFirst = remove & kShaded;
    if (w.client != target)
        d.configure = target;
    d.removeAfter = remove & ~kShaded;
    return d;
}

} // namespace hold
