#include "hold_trace.h"

#include <QList>
#include <QStringList>

#include <array>
#include <type_traits>
#include <utility>

Q_LOGGING_CATEGORY(lcHold, "fretboard.hold", QtWarningMsg)

namespace hold {

namespace {

constexpr std::array<std::pair<unsigned, const char *>, 5> kStateNames = {{
    {kMaximizedVert, "maxv"},
    {kMaximizedHorz, "maxh"},
    {kShaded, "shaded"},
    {kFullscreen, "fullscreen"},
    {kHidden, "hidden"},
}};
constexpr std::array<const char *, 4> kWmStateNames = {"absent", "withdrawn", "normal", "iconic"};
constexpr std::array<const char *, 3> kFocusModeNames = {"grab", "ungrab", "while"};

// Writing.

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
    return s.isValid() ? QStringLiteral("%1,%2").arg(s.width()).arg(s.height()) : QStringLiteral("-");
}

QString text(const QMargins &m)
{
    return QStringLiteral("%1,%2,%3,%4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom());
}

template <typename T>
QString text(const std::optional<T> &value)
{
    return value ? text(*value) : QStringLiteral("-");
}

QString statesText(unsigned states)
{
    QStringList names;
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
        line_ += QLatin1Char(' ') + QLatin1String(key) + QLatin1Char('=') + text(value);
        return *this;
    }
    Line &states(const char *key, unsigned value)
    {
        line_ += QLatin1Char(' ') + QLatin1String(key) + QLatin1Char('=') + statesText(value);
        return *this;
    }
    operator QString() const { return line_; }

private:
    QString line_;
};

QString line(const Started &f)
{
    return Line("started")("mapped", f.window.mapped)("wmstate", f.window.wmState)
        .states("states", f.window.states)("client", f.window.client)("known", f.positionKnown)("extents", f.extents)(
            "workarea", f.workArea)("askable", f.askable);
}
QString line(const DesktopChanged &f) { return Line("desktop")("workarea", f.workArea); }
QString line(const ManagerChanged &f) { return Line("manager")("present", f.present)("askable", f.askable); }
QString line(const Configured &f)
{
    return Line("configured")("size", f.size)("at", f.position)("synthetic", f.synthetic);
}
QString line(const Reparented &f) { return Line("reparented")("at", f.position); }
QString line(const Mapped &f) { return Line("mapped")("on", f.mapped); }
QString line(const StatesChanged &f) { return Line("states").states("states", f.states); }
QString line(const WmStateChanged &f) { return Line("wmstate")("state", f.state); }
QString line(const ExtentsChanged &f) { return Line("extents")("extents", f.extents); }
QString line(const BarrierAnswered &f) { return Line("answered")("extents", f.extents); }
QString line(const StandInPlaced &f) { return Line("standin")("y", int(f.y)); }
QString line(const Focus &f) { return Line("focus")("in", f.in)("mode", f.mode); }
QString line(const Pressed &f) { return Line("pressed")("window", f.onWindow); }
QString line(const ButtonDown &) { return Line("buttondown"); }
QString line(const ButtonUp &) { return Line("buttonup"); }
QString line(const KeyUp &) { return Line("keyup"); }
QString line(const PointerEntered &) { return Line("entered"); }
QString line(const HintsOverwritten &f) { return Line("overwritten")("motif", f.motif); }
QString line(const Destroyed &) { return Line("destroyed"); }
QString line(const BoundExpired &) { return Line("expired"); }
QString line(const HoldAsked &f) { return Line("hold")("visible", f.visible); }
QString line(const Settle &f) { return Line("settle")("qt", f.qt)("slack", f.slack); }
QString line(const PositionRead &f) { return Line("position")("at", f.position); }
QString line(const QtGeometryChanged &) { return Line("qtgeometry"); }

QString line(const WriteSizeHints &r) { return Line("sizehints")("size", r.size)("resizable", r.resizable); }
QString line(const WriteMotifHints &) { return Line("motifhints"); }
QString line(const RemoveStates &r) { return Line("remove").states("states", r.states); }
QString line(const AddStates &r) { return Line("add").states("states", r.states); }
QString line(const ConfigureWindow &r) { return Line("configure")("client", r.client); }
QString line(const PrepareStandIn &) { return Line("preparestandin"); }
QString line(const AskExtents &r) { return Line("askextents")("number", int(r.number)); }
QString line(const PlaceStandIn &r) { return Line("placestandin")("y", int(r.y)); }
QString line(const CancelMove &) { return Line("cancelmove"); }
QString line(const StartTimer &) { return Line("starttimer"); }
QString line(const StopTimer &) { return Line("stoptimer"); }
QString line(const Freeze &) { return Line("freeze"); }
QString line(const Release &) { return Line("release"); }
QString line(const TakeSize &r) { return Line("takesize")("client", r.client); }
QString line(const ReadPosition &) { return Line("readposition"); }
QString line(const ScheduleSettle &) { return Line("schedulesettle"); }
QString line(const CloseWindow &) { return Line("close"); }

// Reading: the words of a line, each value checked as it is taken.

class Words {
public:
    explicit Words(QStringView line)
    {
        const QList<QStringView> words = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            return;
        name_ = words.front();
        for (qsizetype i = 1; i < words.size(); ++i) {
            const qsizetype equals = words[i].indexOf(QLatin1Char('='));
            if (equals <= 0) {
                ok_ = false;
                return;
            }
            values_.append({words[i].first(equals), words[i].sliced(equals + 1)});
        }
    }
    QStringView name() const { return name_; }
    bool ok() const { return ok_; }

    bool flag(const char *key)
    {
        const QStringView v = value(key);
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
        return n ? std::optional<QMargins>(QMargins((*n)[0], (*n)[1], (*n)[2], (*n)[3])) : std::nullopt;
    }
    unsigned states(const char *key)
    {
        const QStringView v = value(key);
        if (v == u"-")
            return 0;
        unsigned states = 0;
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
        for (const auto &[k, v] : values_) {
            if (k == QLatin1String(key))
                return v;
        }
        ok_ = false;
        return {};
    }

    QStringView name_;
    QList<std::pair<QStringView, QStringView>> values_;
    bool ok_ = true;
};

std::optional<Fact> readFact(Words &w)
{
    const QStringView n = w.name();
    if (n == u"started") {
        Started f;
        f.window.mapped = w.flag("mapped");
        f.window.wmState = w.named<WmState>("wmstate", kWmStateNames);
        f.window.states = w.states("states");
        f.window.client = w.rect("client").value_or(QRect());
        f.positionKnown = w.flag("known");
        f.extents = w.margins("extents").value_or(QMargins());
        f.workArea = w.rect("workarea");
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
    if (n == u"reparented")
        return Reparented{w.point("at")};
    if (n == u"mapped")
        return Mapped{w.flag("on")};
    if (n == u"states")
        return StatesChanged{w.states("states")};
    if (n == u"wmstate")
        return WmStateChanged{w.named<WmState>("state", kWmStateNames)};
    if (n == u"extents")
        return ExtentsChanged{w.margins("extents").value_or(QMargins())};
    if (n == u"answered")
        return BarrierAnswered{w.margins("extents")};
    if (n == u"standin")
        return StandInPlaced{static_cast<std::int16_t>(w.integer("y"))};
    if (n == u"focus") {
        Focus f;
        f.in = w.flag("in");
        f.mode = w.named<FocusMode>("mode", kFocusModeNames);
        return f;
    }
    if (n == u"pressed")
        return Pressed{w.flag("window")};
    if (n == u"buttondown")
        return ButtonDown{};
    if (n == u"buttonup")
        return ButtonUp{};
    if (n == u"keyup")
        return KeyUp{};
    if (n == u"entered")
        return PointerEntered{};
    if (n == u"overwritten")
        return HintsOverwritten{w.flag("motif")};
    if (n == u"destroyed")
        return Destroyed{};
    if (n == u"expired")
        return BoundExpired{};
    if (n == u"hold")
        return HoldAsked{w.flag("visible")};
    if (n == u"settle") {
        Settle f;
        f.qt = w.rect("qt").value_or(QRect());
        f.slack = w.integer("slack");
        return f;
    }
    if (n == u"position")
        return PositionRead{w.point("at")};
    if (n == u"qtgeometry")
        return QtGeometryChanged{};
    return std::nullopt;
}

std::optional<Request> readRequest(Words &w)
{
    const QStringView n = w.name();
    if (n == u"sizehints") {
        WriteSizeHints r;
        r.size = w.size("size");
        r.resizable = w.flag("resizable");
        return r;
    }
    if (n == u"motifhints")
        return WriteMotifHints{};
    if (n == u"remove")
        return RemoveStates{w.states("states")};
    if (n == u"add")
        return AddStates{w.states("states")};
    if (n == u"configure")
        return ConfigureWindow{w.rect("client").value_or(QRect())};
    if (n == u"preparestandin")
        return PrepareStandIn{};
    if (n == u"askextents")
        return AskExtents{static_cast<std::uint32_t>(w.integer("number"))};
    if (n == u"placestandin")
        return PlaceStandIn{static_cast<std::int16_t>(w.integer("y"))};
    if (n == u"cancelmove")
        return CancelMove{};
    if (n == u"starttimer")
        return StartTimer{};
    if (n == u"stoptimer")
        return StopTimer{};
    if (n == u"freeze")
        return Freeze{};
    if (n == u"release")
        return Release{};
    if (n == u"takesize")
        return TakeSize{w.rect("client").value_or(QRect())};
    if (n == u"readposition")
        return ReadPosition{};
    if (n == u"schedulesettle")
        return ScheduleSettle{};
    if (n == u"close")
        return CloseWindow{};
    return std::nullopt;
}

} // namespace

QString describe(const Fact &fact)
{
    return std::visit([](const auto &f) { return line(f); }, fact);
}

QString describe(const Request &request)
{
    return std::visit([](const auto &r) { return line(r); }, request);
}

std::optional<Fact> parseFact(QStringView text)
{
    Words words(text);
    std::optional<Fact> fact = readFact(words);
    return words.ok() ? fact : std::nullopt;
}

std::optional<Request> parseRequest(QStringView text)
{
    Words words(text);
    std::optional<Request> request = readRequest(words);
    return words.ok() ? request : std::nullopt;
}

} // namespace hold
