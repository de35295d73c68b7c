/*
 * Writes facts and requests as single lines of text and reads such lines back. describe() visits
 * the variant, and the matching line() overload builds a name and key=value words through Line,
 * which picks a text() overload by the value's type. In the other direction Words splits a line,
 * and readFact() or readRequest() matches the name and takes the values by key. The two directions
 * share the name tables, but the line names and keys are spelled out on both sides and must agree.
 * Bad values clear a flag in Words that the parse functions look at after reading.
 */
#include "hold_trace.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

// The last argument is the lowest level enabled by default, so debug and info messages stay off
// until a logging rule turns them on.
Q_LOGGING_CATEGORY(lcHold, "fretboard.hold", QtWarningMsg)

namespace hold {

namespace {

// Used in both directions: a state bit without an entry here is dropped from a written line, and a
// name without one makes a read line fail. The order fixes only how the names are written.
constexpr std::array<std::pair<unsigned, const char *>, 5> kStateNames = {{
    {kMaximizedVert, "maxv"},
    {kMaximizedHorz, "maxh"},
    {kShaded, "shaded"},
    {kFullscreen, "fullscreen"},
    {kHidden, "hidden"},
}};
// Indexed by the enum's numeric value, here and in the next two tables, so the entries must stay
// in the order of the enumerators. A new enumerator needs a name in the same place, or the lookup
// runs past the end.
constexpr std::array<const char *, 4> kWmStateNames = {"absent", "withdrawn", "normal", "iconic"};
constexpr std::array<const char *, 3> kFocusModeNames = {"grab", "ungrab", "while"};
// The "= " is part of each entry because Words::name() keeps the mark, and readRequest() compares
// the two whole.
constexpr std::array<const char *, 7> kDecidedNames = {"= idle",   "= waiting",  "= placed",  "= stands",
                                                       "= sending", "= maximise", "= given-up"};

// Writing.

QString text(const QString &value)
{
    // Lets Line take a string that is already made, as the "for" word of a decision is.
    return value;
}

QString text(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString text(int value)
{
    return QString::number(value);
}

QString text(const QRect &r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString text(const QPoint &p)
{
    return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

QString text(const QSize &s)
{
    // A QSize is valid from 0,0 upwards, so an empty size is still written as numbers. A default
    // one is -1,-1 and becomes "-", which Words::size() turns back into a default one.
    return s.isValid() ? QStringLiteral("%1,%2").arg(s.width()).arg(s.height()) : QStringLiteral("-");
}

// In the order of _NET_FRAME_EXTENTS: left, right, top, bottom.
QString text(const QMargins &m)
{
    return QStringLiteral("%1,%2,%3,%4").arg(m.left()).arg(m.right()).arg(m.top()).arg(m.bottom());
}

// For a Qt type the inner call finds only the text() overloads declared above this point, since
// argument-dependent lookup does not search this namespace for them. An overload for another such
// type must therefore go above.
template <typename T>
QString text(const std::optional<T> &value)
{
    return value ? text(*value) : QStringLiteral("-");
}

// Has a name of its own because states are a plain unsigned: text() would be ambiguous for it, as
// the conversions to bool and to int rank equally.
QString statesText(unsigned states)
{
    QStringList names;
    // With the vertical maximised and hidden bits set the result is "maxv+hidden"; with no known
    // bit set it is "-".
    for (const auto &[flag, name] : kStateNames) {
        if (states & flag)
            names << QLatin1String(name);
    }
    return names.isEmpty() ? QStringLiteral("-") : names.join(QLatin1Char('+'));
}

QString text(WmState state)
{
    return QLatin1String(kWmStateNames[static_cast<std::size_t>(state)]);
}

QString text(FocusMode mode)
{
    return QLatin1String(kFocusModeNames[static_cast<std::size_t>(mode)]);
}

// A line of a name and key=value words.
class Line {
public:
    explicit Line(const char *name) : line_(QLatin1String(name)) {}
    template <typename T>
    Line &operator()(const char *key, const T &value)
    {
        // The value's text must hold no space, because Words splits the line at spaces.
        line_ += QLatin1Char(' ') + QLatin1String(key) + QLatin1Char('=') + text(value);
        return *this;
    }
    Line &states(const char *key, unsigned value)
    {
        line_ += QLatin1Char(' ') + QLatin1String(key) + QLatin1Char('=') + statesText(value);
        return *this;
    }
    // Converts implicitly so that a line() function can return a whole chain of calls as its
    // QString.
    operator QString() const { return line_; }

private:
    QString line_;
};

QString line(const Started &f)
{
    // The fields of f.window are written flat among the others. Their order serves only the human
    // reader, since readFact() looks each one up by its key.
    return Line("started")("mapped", f.window.mapped)("wmstate", f.window.wmState)
        .states("states", f.window.states)("client", f.window.client)("known", f.positionKnown)("extents", f.extents)(
            "frame", f.frame)("workarea", f.workArea)("manager", f.manager)("askable", f.askable);
}
QString line(const DesktopChanged &f) { return Line("desktop")("workarea", f.workArea); }
QString line(const ManagerChanged &f) { return Line("manager")("present", f.present)("askable", f.askable); }
QString line(const Configured &f)
{
    return Line("configured")("size", f.size)("at", f.position)("synthetic", f.synthetic);
}
QString line(const Reparented &f)
{
    return Line("reparented")("framed", f.framed)("at", f.position)("frame", f.frame);
}
QString line(const Mapped &f) { return Line("mapped")("on", f.mapped); }
QString line(const StatesChanged &f) { return Line("states").states("states", f.states); }
QString line(const WmStateChanged &f) { return Line("wmstate")("state", f.state); }
QString line(const ExtentsChanged &f) { return Line("extents")("extents", f.extents)("frame", f.frame); }
// A fact without data is its name alone, and reading it back needs no values.
QString line(const FrameResized &) { return Line("frame-resized"); }
QString line(const BarrierAnswered &f) { return Line("standin-answered")("extents", f.extents); }
QString line(const StandInPlaced &f) { return Line("standin-placed")("y", int(f.y)); }
QString line(const Focus &f) { return Line("focus")("in", f.in)("mode", f.mode); }
QString line(const Pressed &f) { return Line("pressed")("on-window", f.onWindow); }
QString line(const ButtonDown &) { return Line("button-down"); }
QString line(const ButtonUp &) { return Line("button-up"); }
QString line(const KeyUp &) { return Line("key-up"); }
QString line(const PointerEntered &) { return Line("pointer-entered"); }
QString line(const HintsOverwritten &f) { return Line("hints-overwritten")("motif", f.motif); }
QString line(const Destroyed &) { return Line("destroyed"); }
QString line(const BoundExpired &) { return Line("bound-expired"); }
QString line(const NudgeDue &) { return Line("nudge-due"); }
QString line(const HoldAsked &f) { return Line("hold-asked")("visible", f.visible); }
QString line(const Settle &f) { return Line("settle")("qt", f.qt)("slack", f.slack); }
QString line(const PositionRead &f) { return Line("position-read")("at", f.position)("frame", f.frame); }
QString line(const QtGeometryChanged &) { return Line("qt-geometry"); }

// From here on the mark belongs to the name, which keeps a request's line from being read as a
// fact.
QString line(const WriteSizeHints &r) { return Line("> size-hints")("size", r.size)("resizable", r.resizable); }
QString line(const WriteMotifHints &) { return Line("> motif-hints"); }
QString line(const RemoveStates &r) { return Line("> remove-states").states("states", r.states); }
QString line(const AddStates &r) { return Line("> add-states").states("states", r.states); }
QString line(const ConfigureWindow &r) { return Line("> configure")("client", r.client); }
QString line(const PrepareStandIn &) { return Line("> prepare-standin"); }
// The cast picks the int overload, as an unsigned would be ambiguous. A number above the int range
// is written negative, and readRequest() casts it back: 4294967295 goes out as -1 and returns as
// 4294967295.
QString line(const AskExtents &r) { return Line("> ask-standin-extents")("number", int(r.number)); }
QString line(const PlaceStandIn &r) { return Line("> place-standin")("y", int(r.y)); }
QString line(const CancelMove &) { return Line("> cancel-move"); }
QString line(const StartTimer &) { return Line("> start-bound"); }
QString line(const StopTimer &) { return Line("> stop-bound"); }
QString line(const StartNudge &) { return Line("> start-nudge"); }
QString line(const Freeze &) { return Line("> freeze-painting"); }
QString line(const Release &) { return Line("> release-painting"); }
QString line(const TakeSize &r) { return Line("> take-size")("client", r.client); }
QString line(const ReadPosition &) { return Line("> read-position"); }
QString line(const ScheduleSettle &) { return Line("> schedule-settle"); }
QString line(const CloseWindow &) { return Line("> close-window"); }
QString line(const Decided &r)
{
    Line l(kDecidedNames[static_cast<std::size_t>(r.what)]);
    // readRequest() tests the same two cases. If it asked for a target that was not written here,
    // the missing key would make the whole line fail.
    if (r.what != Decided::What::Idle && r.what != Decided::What::Maximise)
        l("target", r.target);
    if (r.what == Decided::What::Waiting)
        l("for", QString(r.onMove ? QStringLiteral("move") : QStringLiteral("answer")));
    return l;
}

// Reading: the words of a line, each value checked as it is taken.

class Words {
public:
    // The values are kept as views into the given line, so its text must outlive this object. The
    // name is copied, because it may be joined from two words.
    explicit Words(QStringView line)
    {
        // Skipping empty parts copes with the indentation and with the padding in front of a
        // fact's time.
        const QList<QStringView> words = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        qsizetype first = 0;
        // A fact's time comes first: it is not part of the fact.
        const bool number = words.size() > 1 && std::all_of(words.front().begin(), words.front().end(),
                                                             [](QChar c) { return c.isDigit(); });
        // Adds one when a time is there: in "812 configured size=1278,739" the name is then
        // words[1]. A number standing alone is not taken for a time but for a name, which no
        // reader knows.
        first += number;
        // Only an empty line ends here. It leaves ok_ true and the name empty, so the readers find
        // no match and return none.
        if (first >= words.size())
            return;
        // A request's mark, or a decision's, is part of its name.
        if (first + 1 < words.size() && (words[first] == u">" || words[first] == u"=")) {
            // Only facts carry a time, so "812 > stop-bound" is refused.
            ok_ &= !number;
            name_ = words[first].toString() + QLatin1Char(' ');
            ++first;
        }
        name_ += words[first].toString();
        for (qsizetype i = first + 1; i < words.size(); ++i) {
            // The result is -1 without an "=" and 0 with an empty key, and both spoil the line.
            // Only the first "=" separates, so a later one stays in the value.
            const qsizetype equals = words[i].indexOf(QLatin1Char('='));
            if (equals <= 0) {
                ok_ = false;
                return;
            }
            values_.append({words[i].first(equals), words[i].sliced(equals + 1)});
        }
    }
    QStringView name() const { return name_; }
    bool hasValue(const char *key) const
    {
        return std::any_of(values_.begin(), values_.end(),
                           [key](const auto &kv) { return kv.first == QLatin1String(key); });
    }
    // Starts true and can only be cleared. It says something about the values only after a reader
    // has taken them, as that is when they are checked.
    bool ok() const { return ok_; }

    bool flag(const char *key)
    {
        const QStringView v = value(key);
        // Nothing but "1" and "0" is accepted. A missing key yields an empty view, which fails the
        // second test as well.
        if (v == u"1")
            return true;
        if (v != u"0")
            ok_ = false;
        return false;
    }
    int integer(const char *key)
    {
        bool good = false;
        const int n = value(key).toInt(&good);
        ok_ &= good;
        return n;
    }
    // Takes a comma-separated list of exactly `count` numbers. None comes back either for "-",
    // which is valid, or for a wrong count, which also clears ok_; callers tell the two apart only
    // through ok().
    std::optional<QList<int>> numbers(const char *key, qsizetype count)
    {
        const QStringView v = value(key);
        if (v == u"-")
            return std::nullopt;
        QList<int> result;
        for (const QStringView part : v.split(QLatin1Char(','))) {
            bool good = false;
            result << part.toInt(&good);
            ok_ &= good;
        }
        // Returning none on a wrong count lets the callers index the list without checking:
        // "1,20,1278" for a rectangle has three parts and never reaches (*n)[3].
        ok_ &= result.size() == count;
        if (result.size() != count)
            return std::nullopt;
        return result;
    }
    std::optional<QRect> rect(const char *key)
    {
        const auto n = numbers(key, 4);
        return n ? std::optional<QRect>(QRect((*n)[0], (*n)[1], (*n)[2], (*n)[3])) : std::nullopt;
    }
    std::optional<QPoint> point(const char *key)
    {
        const auto n = numbers(key, 2);
        return n ? std::optional<QPoint>(QPoint((*n)[0], (*n)[1])) : std::nullopt;
    }
    QSize size(const char *key)
    {
        const auto n = numbers(key, 2);
        return n ? QSize((*n)[0], (*n)[1]) : QSize();
    }
    std::optional<QMargins> margins(const char *key)
    {
        const auto n = numbers(key, 4);
        // The text runs left, right, top, bottom, but QMargins takes left, top, right, bottom,
        // hence the swapped indexes: "1,2,20,4" gives left 1, top 20, right 2, bottom 4.
        return n ? std::optional<QMargins>(QMargins((*n)[0], (*n)[2], (*n)[1], (*n)[3])) : std::nullopt;
    }
    unsigned states(const char *key)
    {
        const QStringView v = value(key);
        if (v == u"-")
            return 0;
        unsigned states = 0;
        // The names may come in any order, and a repeated one changes nothing. An unknown or empty
        // name clears ok_.
        for (const QStringView part : v.split(QLatin1Char('+'))) {
            bool known = false;
            for (const auto &[flag, name] : kStateNames) {
                if (part == QLatin1String(name)) {
                    states |= flag;
                    known = true;
                }
            }
            ok_ &= known;
        }
        return states;
    }
    // The reverse of indexing a name table: the position of the matching name becomes the enum
    // value. An unknown name clears ok_, so the E{} returned then is only a filler.
    template <typename E, std::size_t N>
    E named(const char *key, const std::array<const char *, N> &names)
    {
        const QStringView v = value(key);
        for (std::size_t i = 0; i < N; ++i) {
            if (v == QLatin1String(names[i]))
                return static_cast<E>(i);
        }
        ok_ = false;
        return E{};
    }

private:
    QStringView value(const char *key)
    {
        // The first of several equal keys wins. A key that a reader never asks for goes unnoticed,
        // while one that it asks for must be there, even if its value is "-".
        for (const auto &[k, v] : values_) {
            if (k == QLatin1String(key))
                return v;
        }
        ok_ = false;
        return {};
    }

    QString name_;
    // Keys and values are views into the caller's text and own nothing.
    QList<std::pair<QStringView, QStringView>> values_;
    bool ok_ = true;
};

// Returns a fact as soon as the name is known, even when a value was bad; parseFact() then
// discards it. Words is taken by non-const reference because reading values can clear its flag.
std::optional<Fact> readFact(Words &w)
{
    const QStringView n = w.name();
    if (n == u"started") {
        Started f;
        f.window.mapped = w.flag("mapped");
        f.window.wmState = w.named<WmState>("wmstate", kWmStateNames);
        f.window.states = w.states("states");
        // The client is a plain rectangle, so "-" falls back to an empty one. The work area below
        // is optional and keeps "-" as none.
        f.window.client = w.rect("client").value_or(QRect());
        f.positionKnown = w.flag("known");
        f.extents = w.margins("extents").value_or(QMargins());
        f.frame = w.margins("frame");
        f.workArea = w.rect("workarea");
        f.manager = w.flag("manager");
        f.askable = w.flag("askable");
        return f;
    }
    if (n == u"desktop")
        return DesktopChanged{w.rect("workarea")};
    if (n == u"manager") {
        ManagerChanged f;
        f.present = w.flag("present");
        f.askable = w.flag("askable");
        return f;
    }
    if (n == u"configured") {
        Configured f;
        f.size = w.size("size");
        f.position = w.point("at");
        f.synthetic = w.flag("synthetic");
        return f;
    }
    if (n == u"reparented") {
        Reparented f;
        f.framed = w.flag("framed");
        f.position = w.point("at");
        f.frame = w.margins("frame");
        return f;
    }
    if (n == u"mapped")
        return Mapped{w.flag("on")};
    if (n == u"states")
        return StatesChanged{w.states("states")};
    if (n == u"wmstate")
        return WmStateChanged{w.named<WmState>("state", kWmStateNames)};
    if (n == u"extents") {
        ExtentsChanged f;
        f.extents = w.margins("extents").value_or(QMargins());
        f.frame = w.margins("frame");
        return f;
    }
    if (n == u"standin-answered")
        return BarrierAnswered{w.margins("extents")};
    if (n == u"standin-placed")
        return StandInPlaced{static_cast<std::int16_t>(w.integer("y"))};
    if (n == u"focus") {
        Focus f;
        f.in = w.flag("in");
        f.mode = w.named<FocusMode>("mode", kFocusModeNames);
        return f;
    }
    if (n == u"pressed")
        return Pressed{w.flag("on-window")};
    if (n == u"button-down")
        return ButtonDown{};
    if (n == u"button-up")
        return ButtonUp{};
    if (n == u"key-up")
        return KeyUp{};
    if (n == u"pointer-entered")
        return PointerEntered{};
    if (n == u"hints-overwritten")
        return HintsOverwritten{w.flag("motif")};
    if (n == u"destroyed")
        return Destroyed{};
    if (n == u"bound-expired")
        return BoundExpired{};
    if (n == u"nudge-due")
        return NudgeDue{};
    if (n == u"frame-resized")
        return FrameResized{};
    if (n == u"hold-asked")
        return HoldAsked{w.flag("visible")};
    if (n == u"settle") {
        Settle f;
        f.qt = w.rect("qt").value_or(QRect());
        f.slack = w.integer("slack");
        return f;
    }
    if (n == u"position-read") {
        PositionRead f;
        f.position = w.point("at");
        f.frame = w.margins("frame");
        return f;
    }
    if (n == u"qt-geometry")
        return QtGeometryChanged{};
    // Reached for any unknown name, including those of requests, which carry a mark.
    return std::nullopt;
}

std::optional<Request> readRequest(Words &w)
{
    const QStringView n = w.name();
    if (n == u"> size-hints") {
        WriteSizeHints r;
        r.size = w.size("size");
        r.resizable = w.flag("resizable");
        return r;
    }
    if (n == u"> motif-hints")
        return WriteMotifHints{};
    if (n == u"> remove-states")
        return RemoveStates{w.states("states")};
    if (n == u"> add-states")
        return AddStates{w.states("states")};
    if (n == u"> configure")
        return ConfigureWindow{w.rect("client").value_or(QRect())};
    if (n == u"> prepare-standin")
        return PrepareStandIn{};
    if (n == u"> ask-standin-extents")
        return AskExtents{static_cast<std::uint32_t>(w.integer("number"))};
    if (n == u"> place-standin")
        return PlaceStandIn{static_cast<std::int16_t>(w.integer("y"))};
    if (n == u"> cancel-move")
        return CancelMove{};
    if (n == u"> start-bound")
        return StartTimer{};
    if (n == u"> stop-bound")
        return StopTimer{};
    if (n == u"> start-nudge")
        return StartNudge{};
    if (n == u"> freeze-painting")
        return Freeze{};
    if (n == u"> release-painting")
        return Release{};
    if (n == u"> take-size")
        return TakeSize{w.rect("client").value_or(QRect())};
    if (n == u"> read-position")
        return ReadPosition{};
    if (n == u"> schedule-settle")
        return ScheduleSettle{};
    if (n == u"> close-window")
        return CloseWindow{};
    // Whatever is left can only be a decision. Its index in the table is its enum value, the
    // reverse of the lookup in line().
    for (std::size_t i = 0; i < kDecidedNames.size(); ++i) {
        if (n != QLatin1String(kDecidedNames[i]))
            continue;
        Decided r;
        r.what = static_cast<Decided::What>(i);
        if (r.what != Decided::What::Idle && r.what != Decided::What::Maximise)
            r.target = w.rect("target");
        // The order of this table matters: index 0, "answer", becomes false and index 1, "move",
        // becomes true, matching what line() writes for onMove.
        if (r.what == Decided::What::Waiting)
            r.onMove = w.named<bool>("for", std::array<const char *, 2>{"answer", "move"});
        return r;
    }
    return std::nullopt;
}

} // namespace

QString describe(const Fact &fact)
{
    // Each alternative of the variant needs a line() overload, so a new fact without one fails to
    // compile. Nothing enforces its counterpart in readFact(), which has to be added by hand.
    return std::visit([](const auto &f) { return line(f); }, fact);
}

QString describe(const Fact &fact, qint64 milliseconds)
{
    // The time is right-aligned in eight columns so that the facts line up; a longer number is
    // written in full and only shifts its line.
    return QStringLiteral("%1 ").arg(milliseconds, 8) + describe(fact);
}

QString describe(const Request &request)
{
    return std::visit([](const auto &r) { return line(r); }, request);
}

std::optional<Fact> parseFact(QStringView text)
{
    Words words(text);
    std::optional<Fact> fact = readFact(words);
    // ok() must be asked after readFact(), because bad or missing values show up only while they
    // are read. A known name with one bad value gives none, not a half-filled fact.
    return words.ok() ? fact : std::nullopt;
}

std::optional<Request> parseRequest(QStringView text)
{
    Words words(text);
    std::optional<Request> request = readRequest(words);
    // As in parseFact(), the flag is tested last, so a request with a bad value is dropped whole.
    return words.ok() ? request : std::nullopt;
}

} // namespace hold
