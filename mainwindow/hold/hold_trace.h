#pragma once

#include "hold_step.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringView>

#include <optional>

// The hold's facts and requests as lines of text, one each: a name, then
// key=value words. With the logging category fretboard.hold enabled (it is
// off by default; QT_LOGGING_RULES="fretboard.hold.debug=true" turns it on)
// the adapter writes every fact it steps with, each followed by the
// requests that came of it, each of those after "> ". Such a trace, from a
// real desktop, replays in a unit test without that desktop.
//
//   configured size=1278,739 at=1,20 synthetic=1
//   > sizehints size=1278,739 resizable=0
//
// Rectangles are x,y,width,height, margins left,top,right,bottom, states
// their names joined by "+", and "-" stands for none.
Q_DECLARE_LOGGING_CATEGORY(lcHold)

namespace hold {

QString describe(const Fact &fact);
QString describe(const Request &request);

// The fact or request of a line as describe() writes it; none for a line
// that is not one.
std::optional<Fact> parseFact(QStringView line);
std::optional<Request> parseRequest(QStringView line);

} // namespace hold
