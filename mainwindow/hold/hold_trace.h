#pragma once

#include "hold_step.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringView>

#include <optional>

// The hold's facts and requests as lines of text, one each, to be read as an
// account of what the hold was told and what it did. With the logging
// category fretboard.hold enabled (it is off by default;
// QT_LOGGING_RULES="fretboard.hold=true" turns it on) the adapter writes
// every fact that changed what the hold knows or made it act, after the
// milliseconds since the hold began; then what step() decided about it, after
// "= ", with the client rectangle that puts the frame on the work area; then
// the requests that came of it, each after "> ". A fact that changed nothing
// and asked for nothing (a key released anywhere on the desktop, most
// settles) is left out: replayed, it would change nothing either. Such a
// trace, from a real desktop, replays in a unit test without that desktop;
// the replay ignores the times.
//
//        812 configured size=1278,739 at=100,80 synthetic=1
//   = sending target=1,20,1278,739
//   > size-hints size=1278,739 resizable=0
//   > configure client=1,20,1278,739
//   > ask-standin-extents number=2
//
// The stand-in is an unmapped window of the hold's own through which it
// learns that the window manager has handled everything sent before: its
// _NET_REQUEST_FRAME_EXTENTS answered (standin-answered) or its configure
// request carried out at an off-screen y of its own (standin-placed).
// Rectangles are x,y,width,height; frame extents and margins
// left,right,top,bottom as _NET_FRAME_EXTENTS has them; states their names
// joined by "+"; "-" stands for none.
//
// The decisions: "= placed", the frame is on the work area in the normal
// state; "= sending", the requests below go out; "= waiting", the window
// manager is busy (a grab, a button held, a batch out) and the hold decides
// again when it is done; "= stands", this very situation was asked for
// before and what the window manager made of it is left as it is (no loop);
// "= maximise", no work area can be known; "= idle", the window is not
// shown or is minimised; "= given-up", so many batches in a row were
// neither carried out nor refused that the window stays where it stands
// (the guard against a loop with a window manager). `target` is the
// client rectangle that puts the frame on the work area (the work area
// itself where the frame has no margins). Other words: `known`, whether
// the window's root position is known; `askable`, whether the window
// manager lists _NET_REQUEST_FRAME_EXTENTS; `frame`, the frame window's
// margins around the client as read from the server; `slack`, the pixels of
// rounding either way in Qt's figure (its logical one scaled); `qt`, Qt's
// own idea of the client rectangle; `bound-expired`, the one-second bound on
// an answer ran out; `nudge-due`, the stand-in is to move again for a
// window manager that has just taken over and handled nothing yet.
Q_DECLARE_LOGGING_CATEGORY(lcHold)

namespace hold {

QString describe(const Fact &fact);
// A fact's line of a trace: the milliseconds, then the fact.
QString describe(const Fact &fact, qint64 milliseconds);
// A request's line, with its mark ("> ", or "= " for a decision).
QString describe(const Request &request);

// The fact or request of a line as describe() writes it, with or without the
// fact's time; none for a line that is not one.
std::optional<Fact> parseFact(QStringView line);
std::optional<Request> parseRequest(QStringView line);

} // namespace hold
