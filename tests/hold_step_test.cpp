// The hold's step, fact by fact: a table of situations met on real
// desktops, each a few lines of a trace (hold_trace.h) with the requests
// expected of every fact; and traces recorded on real desktops
// (tests/hold_traces/, written by the end-to-end tests with the logging
// category fretboard.hold on), replayed through hold::step(): at every fact
// the requests must be those the program made there, the state must stay
// legal, and each trace shows what its row says of the window manager it
// comes from.

#include "hold_trace.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

using namespace hold;

// What a replay leaves for the checks to look at. An empty failure means the lines matched to the
// end; with one set, the other members describe the replay only up to the point where it stopped,
// which is why steps() and replays() look at failure first.
struct Replayed {
    QString failure; // the first line that did not replay, and why
    State state;     // after the last fact
    // Every request made, in order, each after the number of the fact's
    // line it came of.
    QList<std::pair<int, QString>> requests;
    // The number is the fact's place in the list given to replay(), counted from 1 with blank
    // lines and comments included, and the text has its time taken off. Facts of the setup are
    // here too, though their requests are not in the list above. Both lists use the same
    // numbering, so a check can tell whether a request came before or after a fact.
    QList<std::pair<int, QString>> facts;
    // The highest value State::sentInARow had after a fact, those of the setup included. The end
    // state alone would not show it, since the count may have gone back down by then.
    unsigned mostInARow = 0; // batches sent in a row, never placed or refused

    // Counts by the start of the line, so "> take-size" finds that request whatever rectangle
    // follows it. A trailing space, as in "> configure ", ends the word, and a fuller text such as
    // "> size-hints size=- resizable=1" picks out one form of a request.
    qsizetype count(const QString &request) const
    {
        return std::count_if(requests.begin(), requests.end(),
                             [&](const auto &r) { return r.second.startsWith(request); });
    }
};

// A request's line, or a decision's.
bool isRequest(const QString &line)
{
    // The mark has to stand in the first column. An indented request would go on to parseFact()
    // and be reported as not a fact.
    return line.startsWith(QLatin1String("> ")) || line.startsWith(QLatin1String("= "));
}

// A fact's line less its time.
QString untimed(const QString &line)
{
    // "1234 key-up" becomes "key-up", while "key-up" and "focus in=0 mode=grab" come back as they
    // are, since what stands before their first space, if there is one, is no whole number.
    // Written cases without times and recorded traces with them can therefore go through the same
    // replay().
    const QString trimmed = line.trimmed();
    const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
    bool number = false;
    // Without a space indexOf() gives -1, which first() must not be given; number then stays false
    // and the whole line is kept. toLongLong() sets number to false itself when the first word
    // does not convert.
    if (space > 0)
        trimmed.first(space).toLongLong(&number);
    return number ? trimmed.sliced(space + 1) : trimmed;
}

// Replays lines of a trace: facts, each followed by what the step decided
// ("= ") and the requests expected of it ("> "). The first `setup` lines are
// facts whose requests are not compared, to bring the hold into a
// situation.
Replayed replay(const QStringList &lines, qsizetype setup = 0)
{
    // The state starts as a default State and is afterwards only what step() returned, never
    // something read from the trace. A step that goes wrong without a wrong request at once can
    // thus still show at a later fact, where its state leads to other requests than those
    // expected.
    Replayed r;
    // Filled from one fact and used up from the front by the request lines below it, so the order
    // of the requests is compared as well as their text.
    QStringList pending; // the requests of the last fact still to be matched
    // Serves only the failure messages, which name the fact whose requests were being compared. It
    // is 0 until a first fact has been stepped.
    int factLine = 0;
    // Closes the last fact: whatever is still pending was made by the step but is not in the
    // trace. It runs when the next fact begins and once more at the end. A failure already noted
    // is kept, since a later mismatch may only follow from the first one.
    const auto unmatched = [&](int at) {
        if (!pending.isEmpty() && r.failure.isEmpty())
            r.failure = QStringLiteral("line %1: the step made \"%2\", the trace has none before line %3")
                            .arg(factLine)
                            .arg(pending.join(QStringLiteral("\", \"")))
                            .arg(at);
        // The next fact starts with an empty list, otherwise its first request line would be
        // compared with a leftover of the fact before.
        pending.clear();
    };
    // Ends at the first failure. Once a request differs, the state may no longer be the one the
    // rest of the trace was written for, and further messages would say little.
    for (int i = 0; i < lines.size() && r.failure.isEmpty(); ++i) {
        const int number = i + 1;
        const QString &line = lines[i];
        // A '#' makes a comment only in the first column. Blank lines occur even in a tidy trace:
        // splitting a file that ends in a newline gives an empty last line.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (isRequest(line)) {
            // The line is parsed and written out again, and the two texts must be equal. Parsing
            // alone would let through what the parser reads loosely; this way a request line has
            // exactly one spelling, and comparing it with the pending text below is enough.
            const std::optional<Request> expected = parseRequest(line);
            if (!expected || describe(*expected) != line) {
                r.failure = QStringLiteral("line %1: not a request: %2").arg(number).arg(line);
            } else if (pending.isEmpty() || pending.front() != line) {
                // Two situations end here: the step made nothing more after this fact, or its next
                // request is another one. For "> stop-bound" in the trace where the step made ">
                // start-bound", the message gives both, with the fact's line between them.
                r.failure = QStringLiteral("line %1: the trace has \"%2\" after line %3, the step made \"%4\"")
                                .arg(number)
                                .arg(line)
                                .arg(factLine)
                                .arg(pending.isEmpty() ? QStringLiteral("nothing more")
                                                       : pending.join(QStringLiteral("\", \"")));
            } else {
                // Only the front goes. Two equal requests made by one fact need two lines in the
                // trace.
                pending.removeFirst();
            }
            continue;
        }
        // A new fact means that the trace has no more requests for the one before, so what is left
        // over has to be reported before pending is filled again.
        unmatched(number);
        const std::optional<Fact> fact = parseFact(line);
        // The same round trip as for requests, here against the line without its time, because
        // describe() knows only the fact. A misspelt field then fails as a bad line instead of
        // quietly feeding the step a different fact.
        if (!fact || describe(*fact) != untimed(line)) {
            r.failure = QStringLiteral("line %1: not a fact: %2").arg(number).arg(line);
            break;
        }
        // The call under test. The step gets the former state and one fact and gives back the new
        // state with the requests to make; nothing is carried out here, so no window or window
        // manager is needed.
        const Step next = step(r.state, *fact);
        // Tested after each fact, in the setup too, and before the new state is stored.
        // Replayed::state is therefore the last legal one when this fails.
        if (!next.state.legal()) {
            r.failure = QStringLiteral("line %1: an illegal state after %2").arg(number).arg(line);
            break;
        }
        r.state = next.state;
        r.mostInARow = std::max(r.mostInARow, r.state.sentInARow);
        factLine = number;
        // Kept before the setup is skipped below, so checks that go through the facts see the
        // whole run.
        r.facts.append({number, untimed(line)});
        // Setup facts move the state on but leave pending empty. With setup at 2, the lines at
        // index 0 and 1 are passed over here and comparing begins with the line at index 2. A
        // request line written among the setup would fail, as nothing is pending for it to match.
        if (i < setup)
            continue;
        // The decision ("= ") comes out of the same list as the requests proper, so its place
        // among them is compared too, and count() can find it.
        for (const Request &request : next.requests) {
            pending << describe(request);
            r.requests.append({number, describe(request)});
        }
    }
    // The last fact has no other after it to close it. Without this call, requests made at the end
    // of a trace and not written there would go unnoticed.
    unmatched(int(lines.size()));
    return r;
}

// Replays a recorded file with no setup, so the requests of its first fact are compared as well. A
// file that cannot be opened comes back as a failure with no facts, which replays() prints like
// any other.
Replayed replay(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Replayed r;
        r.failure = QStringLiteral("cannot read %1").arg(path);
        return r;
    }
    // Text mode has already turned line ends of two characters into one, so no carriage return is
    // left to spoil the exact comparison of lines.
    return replay(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')));
}

// The directory comes from a macro that the build defines. It must expand to a string literal,
// because QStringLiteral takes nothing else.
QString traces()
{
    return QStringLiteral(FRETBOARD_HOLD_TRACES);
}

using Check = std::function<QString(const Replayed &)>; // empty when it holds

// The window stands on the work area of the last desktop fact, less the
// frame, and the hold's last decision was that it is placed.
QString endsPlaced(const Replayed &r)
{
    // The outcome comes first because the rectangle alone does not settle it: a window can stand
    // on the work area while the hold is still waiting for an answer. The message gives the
    // outcome as its number in the enum.
    if (r.state.lastOutcome != Outcome::Placed)
        return QStringLiteral("the last decision: %1, not placed").arg(int(r.state.lastOutcome));
    // The work area and the frame are taken as the hold itself works them out from its state, not
    // from the text of the last facts. A work area of 0,0,1280,760 with a frame of 1 left, 1
    // right, 20 above and 1 below asks for a client at 1,20 of 1278x739. With no work area known
    // the check fails.
    const Situation s = situation(r.state);
    if (!s.workArea || r.state.window.client != s.workArea->marginsRemoved(s.frame))
        return QStringLiteral("the window at %1,%2 %3x%4, not on the work area")
            .arg(r.state.window.client.x())
            .arg(r.state.window.client.y())
            .arg(r.state.window.client.width())
            .arg(r.state.window.client.height());
    return {};
}

// Makes a check that a request, given by how its line starts, was made at least so often anywhere
// in the trace: asks("> configure ", 10) wants ten configure requests, whatever their rectangles.
Check asks(const char *request, qsizetype atLeast = 1)
{
    // The pointer itself is captured, not the text, so the argument has to outlive the check. The
    // string literals passed in rows() last as long as the program.
    return [request, atLeast](const Replayed &r) {
        const qsizetype n = r.count(QLatin1String(request));
        return n >= atLeast ? QString() : QStringLiteral("%1 of \"%2\"").arg(n).arg(QLatin1String(request));
    };
}

// The window stands where the window manager keeps it (a tile, a kept
// maximised state), and Qt has been asked for its size.
QString endsStanding(const Replayed &r)
{
    if (r.state.lastOutcome != Outcome::Stands)
        return QStringLiteral("the last decision: %1, not that it stands").arg(int(r.state.lastOutcome));
    // One such request anywhere in the trace is enough; it need not be the one made with the last
    // decision.
    return r.count(QStringLiteral("> take-size")) ? QString() : QStringLiteral("Qt never asked for the window's size");
}

// Never near the loop guard: a window manager's own steps are not a loop.
Check atMostInARow(unsigned batches)
{
    // Looks at the highest count of the whole replay, not the one at the end. The limit belongs to
    // the row: 8 for fluxbox, whose quick toggles may cost several batches in a row. The guard's
    // own limit, kMaxBatchesInARow, is tested by loopGuard().
    return [batches](const Replayed &r) {
        return r.mostInARow <= batches ? QString() : QStringLiteral("%1 batches in a row").arg(r.mostInARow);
    };
}

// Every new work area the desktop tells of is asked for before the next.
QString followsEveryWorkArea(const Replayed &r)
{
    // The work area of the latest desktop fact. It is kept beyond its turn of the loop because a
    // missing request is reported only at the next desktop fact, with this rectangle in the
    // message.
    std::optional<QRect> area;
    // Starts as true because nothing is owed before the first desktop fact. The work area given in
    // the "started" fact is not counted here.
    bool asked = true;
    int followed = 0;
    for (const auto &[line, fact] : r.facts) {
        if (!fact.startsWith(QLatin1String("desktop ")))
            continue;
        if (!asked)
            return QStringLiteral("the work area %1,%2 %3x%4 never asked for")
                .arg(area->x()).arg(area->y()).arg(area->width()).arg(area->height());
        // Neither the optional nor the variant can fail here: the line was parsed once in
        // replay(), and the word it starts with has just been tested.
        const auto desktop = std::get<DesktopChanged>(*parseFact(fact));
        area = desktop.workArea;
        // A desktop fact that names no work area leaves nothing to ask for, so it counts as dealt
        // with.
        asked = !area;
        for (const auto &[at, request] : r.requests) {
            // Requests made before this desktop fact cannot be about it. Those with the fact's own
            // number count, since a request carries the number of the fact it came of.
            if (at < line || !request.startsWith(QLatin1String("> configure ")))
                continue;
            const auto configure = std::get<ConfigureWindow>(*parseRequest(request));
            // The client is the work area less the frame, so it lies inside the area and seldom
            // equals it. A client still meant for a larger area fails: 1,20,1278,739 does not fit
            // in 0,0,1024,668, but 0,0,1024,668 itself does.
            if (area->contains(configure.client)) {
                asked = true;
                ++followed;
                break;
            }
        }
    }
    // The loop reports a work area only when another follows it, so the last one is looked at
    // here.
    if (!asked)
        return QStringLiteral("the last work area never asked for");
    // Two are required because a trace in which the desktop never changed would otherwise pass
    // with nothing shown. Desktop facts are counted, not different rectangles: the same area told
    // twice and asked for each time counts as two.
    return followed >= 2 ? QString() : QStringLiteral("%1 work areas followed").arg(followed);
}

// The opposite of asks(): one request whose line starts this way is enough to fail. As there, the
// text is held by pointer and must outlive the check.
Check never(const char *request)
{
    return [request](const Replayed &r) {
        const qsizetype n = r.count(QLatin1String(request));
        return n == 0 ? QString() : QStringLiteral("%1 of \"%2\"").arg(n).arg(QLatin1String(request));
    };
}

// No bound ran out after the first such fact but the answers that were
// out before it: every batch sent later was answered.
Check noBoundAfter(const char *fact)
{
    return [fact](const Replayed &r) {
        // The first fact that starts this way marks the change, such as "manager present=1". If it
        // is not there the check fails, since the trace then does not show what its row is about.
        const auto from = std::find_if(r.facts.begin(), r.facts.end(),
                                       [&](const auto &f) { return f.second.startsWith(QLatin1String(fact)); });
        if (from == r.facts.end())
            return QStringLiteral("no \"%1\"").arg(QLatin1String(fact));
        // The new window manager may take a while to answer its first
        // question; the batches after that answer are what count.
        const auto answered = std::find_if(from, r.facts.end(), [](const auto &f) {
            return f.second.startsWith(QLatin1String("standin-"));
        });
        const qsizetype expired = std::count_if(answered, r.facts.end(), [](const auto &f) {
            return f.second == QLatin1String("bound-expired");
        });
        return expired == 0 ? QString() : QStringLiteral("%1 bounds ran out after it").arg(expired);
    };
}

// Joins several checks into one, so a row needs only a single Check. They run in the order given
// and the first failure is the one reported, so the broadest, such as endsPlaced, is best put
// first.
Check all(std::initializer_list<Check> checks)
{
    // The checks have to be copied. The array behind an initializer_list ends with the expression
    // that made it, while the lambda below lives on in the table of rows().
    const QList<Check> list(checks);
    return [list](const Replayed &r) {
        for (const Check &check : list) {
            if (const QString failure = check(r); !failure.isEmpty())
                return failure;
        }
        return QString();
    };
}

} // namespace

// Lets a Check be the value of a test data column: replays_data() stores it and QFETCH in
// replays() takes it out again. The macro has to stand outside the unnamed namespace, because it
// specialises a Qt template at global scope.
Q_DECLARE_METATYPE(Check)

class HoldStepTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls each private slot as a test and finds the data for one by its name with _data
    // added. steps() and replays() run once for each row of their table; the other three run once,
    // without data. Renaming a slot means renaming its _data partner with it.
    void steps_data();
    void steps();
    // This test and the next feed facts straight to hold::step() and count requests of one kind.
    // Their facts are made in a loop up to limits taken from the hold's own constants, so no
    // expected text is written out.
    void loopGuard();
    void nudgesAreFew();
    void replays_data();
    void replays();
    void everyTraceHasARow();
};

// A situation: facts that bring the hold there, whose requests are not
// compared, then the lines of a trace, each fact with its requests.
struct Case {
    // Used as the row's name, so this sentence is what a failing run prints. It says what the
    // lines are there to show and should be changed together with them.
    const char *name;
    // Facts only. replay() takes the number of these lines from the size of this list, so facts
    // can be added or removed without a count to keep up to date.
    QStringList setup;
    QStringList lines;
};

// The table of written situations. Each setup opens with a "started" fact, which tells a fresh
// State how the window, its frame, the work area and the window manager are; no row depends on
// another. The facts then stand in the order in which they reached the program, and that order is
// often the very point of the row, so lines should not be rearranged to look tidier.
void HoldStepTest::steps_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("lines");
    // The targets can be worked out by hand. Extents are left, right, top, bottom: a work area of
    // 0,0,1280,760 with 1,1,20,1 gives x 1, y 20, width 1280-1-1 = 1278 and height 760-20-1 = 739.
    // With 4 at the bottom, as in the first fluxbox row, the height is 736. Whoever changes
    // extents or a work area must carry the result through to the target, the size hints, the
    // configure request and the "configured" facts that answer it.
    const QList<Case> cases = {
        {"The n-th answer of the stand-in's closes the n-th batch: one that comes after the bound counts for nothing",
         {"started mapped=1 wmstate=normal states=- client=193,134,667,175 known=1 extents=1,1,20,1 frame=- workarea=0,0,1280,760 manager=1 askable=1",
          "standin-answered extents=1,1,20,1"},
         {"hold-asked visible=1",
          "= sending target=1,20,1278,739",
          "> freeze-painting",
          "> start-bound",
          "> size-hints size=1278,739 resizable=0",
          "> motif-hints",
          "> configure client=1,20,1278,739",
          "> ask-standin-extents number=2",
          "> schedule-settle",
          "bound-expired",
          "> release-painting",
          "= stands target=1,20,1278,739",
          "> take-size client=193,134,667,175",
          "states states=maxv+maxh",
          "> schedule-settle",
          "settle qt=193,134,667,175 slack=1",
          "= sending target=1,20,1278,739",
          "> configure client=1,20,1278,739",
          "> remove-states states=maxv+maxh",
          "> ask-standin-extents number=3",
          "> start-bound",
          "standin-answered extents=-",
          "configured size=1278,739 at=1,20 synthetic=1",
          "> schedule-settle",
          "states states=-",
          "standin-answered extents=-",
          "> stop-bound",
          "= placed target=1,20,1278,739",
          "settle qt=1,20,1278,739 slack=1"}},
        {"fluxbox: the stand-in's place comes before any answer to its question: the question is passed over, and batches end with the place",
         {"started mapped=1 wmstate=normal states=- client=193,134,667,175 known=1 extents=1,1,20,4 frame=- workarea=0,0,1280,760 manager=1 askable=1"},
         {"standin-placed y=-102",
          "> stop-bound",
          "hold-asked visible=1",
          "= sending target=1,20,1278,736",
          "> freeze-painting",
          "> start-bound",
          "> size-hints size=1278,736 resizable=0",
          "> motif-hints",
          "> configure client=1,20,1278,736",
          "> place-standin y=-103",
          "> schedule-settle",
          "extents extents=1,1,20,1 frame=-",
          "> schedule-settle",
          "configured size=1278,736 at=1,20 synthetic=1",
          "= sending target=1,20,1278,739",
          "> size-hints size=1278,739 resizable=0",
          "> configure client=1,20,1278,739",
          "> place-standin y=-104",
          "> schedule-settle",
          "configured size=1278,739 at=1,20 synthetic=1",
          "= placed target=1,20,1278,739",
          "> schedule-settle",
          "settle qt=1,20,1278,739 slack=1",
          "> release-painting",
          "> stop-bound"}},
        {"fluxbox: a notification of another rectangle than asked leaves the batch out until the stand-in's place asked after it",
         {"started mapped=1 wmstate=normal states=- client=193,134,667,175 known=1 extents=1,1,20,1 frame=- workarea=0,0,1280,760 manager=1 askable=0",
          "hold-asked visible=1",
          "configured size=1278,739 at=1,20 synthetic=1",
          "settle qt=1,20,1278,739 slack=1",
          "states states=maxv+maxh",
          "settle qt=1,20,1278,739 slack=1"},
         {"extents extents=0,0,19,0 frame=-",
          "> schedule-settle",
          "configured size=1278,739 at=0,19 synthetic=1",
          "configured size=1280,741 at=0,19 synthetic=1",
          "settle qt=0,19,1280,741 slack=1",
          "= waiting target=0,19,1280,741 for=answer",
          "extents extents=1,1,20,1 frame=-",
          "> schedule-settle",
          "states states=-",
          "standin-placed y=-103",
          "> stop-bound",
          "= sending target=1,20,1278,739",
          "> configure client=1,20,1278,739",
          "> place-standin y=-104",
          "> start-bound",
          "settle qt=0,19,1280,741 slack=1",
          "configured size=1278,739 at=1,20 synthetic=1",
          "> stop-bound",
          "= placed target=1,20,1278,739",
          "settle qt=1,20,1278,739 slack=1"}},
        {"i3: a tile refused with a notification of the place the window has, then the stand-in's place: it stands, and Qt takes the tile's size",
         {"started mapped=1 wmstate=normal states=- client=0,0,1280,760 known=1 extents=0,0,0,0 frame=- workarea=0,0,1280,760 manager=1 askable=0",
          "configured size=1276,740 at=2,18 synthetic=1"},
         {"hold-asked visible=1",
          "= sending target=0,0,1280,760",
          "> freeze-painting",
          "> start-bound",
          "> size-hints size=1280,760 resizable=0",
          "> motif-hints",
          "> configure client=0,0,1280,760",
          "> place-standin y=-102",
          "> schedule-settle",
          "configured size=1276,740 at=2,18 synthetic=1",
          "> schedule-settle",
          "standin-placed y=-102",
          "= stands target=0,0,1280,760",
          "> take-size client=2,18,1276,740",
          "> schedule-settle",
          "settle qt=0,0,669,199 slack=1",
          "> release-painting",
          "> stop-bound"}},
        {"kwin: a move asked by another client: it says nothing of the request and carries out the stand-in's; after the bound, the key that ends the move asks again",
         {"started mapped=1 wmstate=normal states=- client=0,41,1280,719 known=1 extents=0,0,41,0 frame=- workarea=0,0,1280,760 manager=1 askable=0",
          "hold-asked visible=1",
          "configured size=1280,719 at=0,41 synthetic=1",
          "settle qt=0,41,1280,719 slack=1"},
         {"configured size=1280,719 at=40,41 synthetic=1",
          "> schedule-settle",
          "settle qt=40,41,1280,719 slack=1",
          "= sending target=0,41,1280,719",
          "> size-hints size=1280,719 resizable=0",
          "> motif-hints",
          "> configure client=0,41,1280,719",
          "> place-standin y=-102",
          "> start-bound",
          "standin-placed y=-102",
          "bound-expired",
          "> start-bound",
          "key-up",
          "> stop-bound",
          "> schedule-settle",
          "settle qt=40,41,1280,719 slack=1",
          "= sending target=0,41,1280,719",
          "> configure client=0,41,1280,719",
          "> place-standin y=-103",
          "> start-bound",
          "configured size=1280,719 at=0,41 synthetic=1",
          "> stop-bound",
          "= placed target=0,41,1280,719"}},
        {"a move of the window manager's own that leaves a batch unanswered and that no key, button or pointer ends: after a second bound the window is asked for again",
         {"started mapped=1 wmstate=normal states=- client=0,41,1280,719 known=1 extents=0,0,41,0 frame=0,0,41,0 workarea=0,0,1280,760 manager=1 askable=0",
          "hold-asked visible=1",
          "configured size=1280,719 at=0,41 synthetic=1",
          "settle qt=0,41,1280,719 slack=1"},
         {"configured size=1280,719 at=40,41 synthetic=1",
          "> schedule-settle",
          "settle qt=40,41,1280,719 slack=1",
          "= sending target=0,41,1280,719",
          "> size-hints size=1280,719 resizable=0",
          "> motif-hints",
          "> configure client=0,41,1280,719",
          "> place-standin y=-102",
          "> start-bound",
          "standin-placed y=-102",
          "bound-expired",
          "> start-bound",
          "bound-expired",
          "= sending target=0,41,1280,719",
          "> configure client=0,41,1280,719",
          "> place-standin y=-103",
          "> start-bound",
          "configured size=1280,719 at=0,41 synthetic=1",
          "> stop-bound",
          "= placed target=0,41,1280,719"}},
        {"kwin: a _NET_WM_MOVERESIZE pressed on the window: kwin grabs only the keyboard, and the button's release cancels its move",
         {"started mapped=1 wmstate=normal states=- client=0,41,1280,719 known=1 extents=0,0,41,0 frame=- workarea=0,0,1280,760 manager=1 askable=0",
          "hold-asked visible=1",
          "configured size=1280,719 at=0,41 synthetic=1",
          "settle qt=0,41,1280,719 slack=1"},
         {"pressed on-window=1",
          "button-down",
          "focus in=0 mode=grab",
          "configured size=1280,719 at=10,51 synthetic=1",
          "> schedule-settle",
          "settle qt=10,51,1280,719 slack=1",
          "= waiting target=0,41,1280,719 for=move",
          "button-up",
          "> cancel-move",
          "> schedule-settle",
          "focus in=1 mode=ungrab",
          "configured size=1280,719 at=0,41 synthetic=1",
          "settle qt=0,41,1280,719 slack=1",
          "= placed target=0,41,1280,719"}},
        {"awesome: the maximised state kept against the batch: once an era the window is made resizable to end it, then fixed again; kept once more in the same era, it stands",
         {"started mapped=1 wmstate=normal states=- client=1,43,1278,716 known=1 extents=1,1,22,1 frame=- workarea=0,21,1280,739 manager=1 askable=0",
          "hold-asked visible=1",
          "configured size=1278,716 at=1,43 synthetic=1",
          "settle qt=1,43,1278,716 slack=1"},
         {"states states=maxv+maxh",
          "> schedule-settle",
          "settle qt=1,43,1278,716 slack=1",
          "= sending target=1,43,1278,716",
          "> size-hints size=1278,716 resizable=0",
          "> motif-hints",
          "> remove-states states=maxv+maxh",
          "> configure client=1,43,1278,716",
          "> place-standin y=-102",
          "> start-bound",
          "configured size=1278,716 at=1,43 synthetic=1",
          "> stop-bound",
          "= sending target=1,43,1278,716",
          "> size-hints size=- resizable=1",
          "> remove-states states=maxv+maxh",
          "> configure client=1,43,1278,716",
          "> place-standin y=-103",
          "> start-bound",
          "configured size=1278,716 at=1,43 synthetic=1",
          "> schedule-settle",
          "settle qt=1,43,1278,716 slack=1",
          "= waiting target=1,43,1278,716 for=answer",
          "standin-placed y=-103",
          "> stop-bound",
          "= sending target=1,43,1278,716",
          "> size-hints size=1278,716 resizable=0",
          "> remove-states states=maxv+maxh",
          "> configure client=1,43,1278,716",
          "> place-standin y=-104",
          "> start-bound",
          "configured size=1278,716 at=1,43 synthetic=1",
          "> stop-bound",
          "= stands target=1,43,1278,716",
          "> take-size client=1,43,1278,716",
          "settle qt=1,43,1278,716 slack=1"}},
        {"openbox on a strut of 2^31: left off the top when asked from there, it stands; a change of the desktop opens an era and asks again",
         {"started mapped=1 wmstate=normal states=- client=1,20,1022,547 known=1 extents=1,1,20,1 frame=- workarea=0,0,1024,568 manager=1 askable=1",
          "standin-answered extents=1,1,20,1",
          "hold-asked visible=1",
          "configured size=1022,547 at=1,20 synthetic=1",
          "settle qt=1,20,1022,547 slack=1"},
         {"configured size=1022,547 at=1,-700 synthetic=1",
          "> schedule-settle",
          "settle qt=1,-700,1022,547 slack=1",
          "= sending target=1,20,1022,547",
          "> size-hints size=1022,547 resizable=0",
          "> motif-hints",
          "> configure client=1,20,1022,547",
          "> ask-standin-extents number=2",
          "> start-bound",
          "configured size=1022,547 at=1,-700 synthetic=1",
          "> schedule-settle",
          "standin-answered extents=-",
          "> stop-bound",
          "= stands target=1,20,1022,547",
          "> take-size client=1,-700,1022,547",
          "desktop workarea=0,0,1024,768",
          "> schedule-settle",
          "settle qt=1,-700,1022,547 slack=1",
          "= sending target=1,20,1022,747",
          "> size-hints size=1022,747 resizable=0",
          "> configure client=1,20,1022,747",
          "> ask-standin-extents number=3",
          "> start-bound"}},
        {"painting: frozen from the calculation until the window stands where asked and Qt agrees; a Qt that lags keeps it frozen",
         {"started mapped=1 wmstate=normal states=- client=193,134,667,175 known=1 extents=1,1,20,1 frame=- workarea=0,0,1280,760 manager=1 askable=1",
          "standin-answered extents=1,1,20,1"},
         {"hold-asked visible=1",
          "= sending target=1,20,1278,739",
          "> freeze-painting",
          "> start-bound",
          "> size-hints size=1278,739 resizable=0",
          "> motif-hints",
          "> configure client=1,20,1278,739",
          "> ask-standin-extents number=2",
          "> schedule-settle",
          "configured size=1278,739 at=1,20 synthetic=1",
          "> schedule-settle",
          "standin-answered extents=-",
          "= placed target=1,20,1278,739",
          "> schedule-settle",
          "settle qt=193,134,667,175 slack=1",
          "qt-geometry",
          "> schedule-settle",
          "settle qt=1,20,1278,739 slack=1",
          "> release-painting",
          "> stop-bound"}},
        {"a second calculation on the rectangle: nothing asked, nothing frozen",
         {"started mapped=1 wmstate=normal states=- client=193,134,667,175 known=1 extents=1,1,20,1 frame=- workarea=0,0,1280,760 manager=1 askable=1",
          "standin-answered extents=1,1,20,1",
          "hold-asked visible=1",
          "configured size=1278,739 at=1,20 synthetic=1",
          "standin-answered extents=-",
          "settle qt=1,20,1278,739 slack=1"},
         {"hold-asked visible=1",
          "= placed target=1,20,1278,739"}},
        {"destroyed by another client: the timer stops and the window closes",
         {"started mapped=1 wmstate=normal states=- client=193,134,667,175 known=1 extents=1,1,20,1 frame=- workarea=0,0,1280,760 manager=1 askable=1",
          "standin-answered extents=1,1,20,1",
          "hold-asked visible=1"},
         {"destroyed",
          "> stop-bound",
          "> close-window",
          "configured size=1278,739 at=1,20 synthetic=1"}},
        {"fvwm 2.7: the focus moved to the frame in the middle of its menu's grab ends the wait for that grab",
         {"started mapped=1 wmstate=normal states=- client=1,20,1158,739 known=1 extents=1,1,20,1 frame=- workarea=0,0,1160,760 manager=1 askable=0",
          "hold-asked visible=1",
          "configured size=1158,739 at=1,20 synthetic=1",
          "settle qt=1,20,1158,739 slack=1"},
         {"focus in=0 mode=grab",
          "states states=shaded",
          "> schedule-settle",
          "settle qt=1,20,1158,739 slack=1",
          "= waiting target=1,20,1158,739 for=move",
          "focus in=0 mode=while",
          "> schedule-settle",
          "settle qt=1,20,1158,739 slack=1",
          "= sending target=1,20,1158,739",
          "> size-hints size=1158,739 resizable=0",
          "> motif-hints",
          "> remove-states states=shaded"}},
        {"Frame extents no window manager gives, wider or higher than half the work area, are not planned with: the window is held with the frame it had",
         {"started mapped=1 wmstate=normal states=- client=193,134,667,175 known=1 extents=1,1,20,1 frame=- workarea=0,0,1280,760 manager=1 askable=0",
          "hold-asked visible=1",
          "configured size=1278,739 at=1,20 synthetic=1",
          "settle qt=1,20,1278,739 slack=1"},
         {"extents extents=1152,0,0,0 frame=-",
          "> schedule-settle",
          "extents extents=0,0,700,0 frame=-",
          "configured size=1278,739 at=51,60 synthetic=1",
          "settle qt=51,60,1278,739 slack=1",
          "= sending target=1,20,1278,739",
          "> configure client=1,20,1278,739",
          "> place-standin y=-103",
          "> start-bound",
          "configured size=1278,739 at=1,20 synthetic=1",
          "> stop-bound",
          "= placed target=1,20,1278,739"}},
        {"kwin: the maximised state removed after the configure request: the notification of the rectangle asked leaves the batch out until the stand-in's place, once kwin has handled the state message too",
         {"started mapped=1 wmstate=normal states=maxh client=0,269,1280,398 known=1 extents=0,0,41,0 frame=0,0,41,0 workarea=0,0,1280,760 manager=1 askable=0",
          "configured size=1280,356 at=0,270 synthetic=1",
          "settle qt=0,270,1280,356 slack=2"},
         {"hold-asked visible=1",
          "= sending target=0,41,1280,719",
          "> freeze-painting",
          "> start-bound",
          "> size-hints size=1280,719 resizable=0",
          "> motif-hints",
          "> configure client=0,41,1280,719",
          "> remove-states states=maxh",
          "> place-standin y=-102",
          "> schedule-settle",
          "configured size=1280,719 at=- synthetic=0",
          "> schedule-settle",
          "settle qt=0,270,1280,356 slack=2",
          "> read-position",
          "position-read at=0,41 frame=0,0,41,0",
          "= waiting target=0,41,1280,719 for=answer",
          "configured size=1280,719 at=0,41 synthetic=1",
          "> schedule-settle",
          "standin-placed y=-102",
          "= sending target=0,41,1280,719",
          "> remove-states states=maxh",
          "> configure client=0,41,1280,719",
          "> place-standin y=-103",
          "> schedule-settle",
          "configured size=1280,719 at=0,41 synthetic=1",
          "= sending target=0,41,1280,719",
          "> size-hints size=- resizable=1",
          "> remove-states states=maxh",
          "> configure client=0,41,1280,719",
          "> place-standin y=-104",
          "> schedule-settle"}},
        {"fvwm3: maximised and rolled up at once; the stand-in's place comes with nothing said of the window, which stood where asked: the batch is answered there, and the roll-up undone at once",
         {"started mapped=1 wmstate=normal states=- client=197,137,659,171 known=1 extents=5,5,23,5 frame=- workarea=0,0,1160,760 manager=1 askable=0",
          "configured size=659,171 at=197,137 synthetic=1",
          "hold-asked visible=1",
          "settle qt=197,137,659,171 slack=1",
          "configured size=1150,732 at=- synthetic=0",
          "position-read at=5,23 frame=-",
          "pointer-entered",
          "configured size=1150,732 at=5,23 synthetic=1",
          "standin-placed y=-102",
          "qt-geometry",
          "qt-geometry",
          "settle qt=5,23,1150,732 slack=1",
          "settle qt=5,23,1150,732 slack=1",
          "key-up",
          "configured size=1150,732 at=5,23 synthetic=1",
          "settle qt=5,23,1150,732 slack=1"},
         {"states states=maxv+maxh",
          "> schedule-settle",
          "settle qt=5,23,1150,732 slack=1",
          "= sending target=5,23,1150,732",
          "> remove-states states=maxv+maxh",
          "> configure client=5,23,1150,732",
          "> place-standin y=-103",
          "> start-bound",
          "configured size=1150,732 at=- synthetic=0",
          "> stop-bound",
          "> read-position",
          "position-read at=5,23 frame=-",
          "= sending target=5,23,1150,732",
          "> size-hints size=- resizable=1",
          "> remove-states states=maxv+maxh",
          "> configure client=5,23,1150,732",
          "> place-standin y=-104",
          "> start-bound",
          "states states=maxv+maxh+shaded",
          "> schedule-settle",
          "settle qt=5,23,1150,732 slack=1",
          "= waiting target=5,23,1150,732 for=answer",
          "pointer-entered",
          "> schedule-settle",
          "settle qt=5,23,1150,732 slack=1",
          "= waiting target=5,23,1150,732 for=answer",
          "extents extents=5,5,23,5 frame=-",
          "> schedule-settle",
          "settle qt=5,23,1150,732 slack=1",
          "= waiting target=5,23,1150,732 for=answer",
          "states states=-",
          "> schedule-settle",
          "states states=shaded",
          "settle qt=5,23,1150,732 slack=1",
          "= waiting target=5,23,1150,732 for=answer",
          "standin-placed y=-103",
          "standin-placed y=-104",
          "> stop-bound",
          "= sending target=5,23,1150,732",
          "> size-hints size=1150,732 resizable=0",
          "> remove-states states=shaded"}},
        {"openbox, then fluxbox after it: the stand-in's place comes before any answer of fluxbox's, which is judged silent by what it does, whatever openbox answered; fullscreen asked later is undone without a bound",
         {"started mapped=1 wmstate=normal states=- client=193,134,667,174 known=1 extents=1,1,20,5 frame=- workarea=0,0,1280,760 manager=1 askable=1",
          "wmstate state=normal",
          "configured size=667,174 at=- synthetic=0",
          "standin-answered extents=1,1,20,1",
          "standin-placed y=-102",
          "key-up",
          "hold-asked visible=1",
          "position-read at=193,134 frame=-",
          "settle qt=193,134,667,174 slack=1",
          "extents extents=1,1,20,1 frame=-",
          "settle qt=193,134,667,174 slack=1",
          "configured size=1278,739 at=- synthetic=0",
          "pointer-entered",
          "qt-geometry",
          "qt-geometry",
          "settle qt=1,20,1278,739 slack=1",
          "position-read at=1,20 frame=-",
          "settle qt=1,20,1278,739 slack=1",
          "configured size=1278,739 at=1,20 synthetic=1",
          "settle qt=1,20,1278,739 slack=1",
          "standin-answered extents=-",
          "configured size=1278,739 at=1,20 synthetic=1",
          "settle qt=1,20,1278,739 slack=1",
          "configured size=1278,739 at=100,80 synthetic=1",
          "qt-geometry",
          "settle qt=100,80,1278,739 slack=1",
          "configured size=1278,739 at=1,20 synthetic=1",
          "qt-geometry",
          "settle qt=1,20,1278,739 slack=1",
          "standin-answered extents=-",
          "desktop workarea=0,0,1280,760",
          "mapped on=0",
          "configured size=1278,739 at=- synthetic=0",
          "extents extents=0,0,0,0 frame=-",
          "reparented framed=0 at=1,20 frame=-",
          "mapped on=1",
          "manager present=0 askable=0",
          "desktop workarea=0,0,1280,760",
          "settle qt=1,20,1278,739 slack=1",
          "configured size=1280,760 at=0,0 synthetic=0",
          "standin-placed y=-103",
          "qt-geometry",
          "qt-geometry",
          "desktop workarea=0,0,1280,800",
          "settle qt=0,0,1280,760 slack=1",
          "desktop workarea=0,0,1280,760",
          "settle qt=0,0,1280,760 slack=1",
          "mapped on=0",
          "settle qt=0,0,1280,760 slack=1",
          "reparented framed=1 at=- frame=-",
          "mapped on=1",
          "settle qt=0,0,1280,760 slack=1",
          "position-read at=0,0 frame=-",
          "extents extents=1,1,20,1 frame=-",
          "settle qt=0,0,1280,760 slack=1",
          "states states=-",
          "settle qt=0,0,1280,760 slack=1",
          "pointer-entered",
          "wmstate state=normal",
          "extents extents=1,1,20,1 frame=-",
          "configured size=1280,760 at=0,0 synthetic=1",
          "settle qt=0,0,1280,760 slack=1"},
         {"manager present=1 askable=1",
          "> stop-bound",
          "> prepare-standin",
          "> ask-standin-extents number=4",
          "> start-bound",
          "> start-nudge",
          "> place-standin y=-106",
          "> schedule-settle",
          "desktop workarea=0,0,1280,760",
          "desktop workarea=0,0,1280,760",
          "settle qt=0,0,1280,760 slack=1",
          "= waiting target=1,20,1278,739 for=answer",
          "configured size=1280,800 at=- synthetic=0",
          "> schedule-settle",
          "configured size=1280,800 at=0,0 synthetic=1",
          "standin-placed y=-104",
          "qt-geometry",
          "settle qt=0,0,1280,800 slack=1",
          "= waiting target=1,20,1278,739 for=answer",
          "standin-placed y=-106",
          "> stop-bound",
          "= sending target=1,20,1278,739",
          "> configure client=1,20,1278,739",
          "> place-standin y=-107",
          "> start-bound",
          "settle qt=0,0,1280,800 slack=1",
          "configured size=1278,739 at=1,20 synthetic=1",
          "> stop-bound",
          "= placed target=1,20,1278,739",
          "settle qt=1,20,1278,739 slack=1",
          "states states=fullscreen",
          "> schedule-settle",
          "configured size=1280,800 at=0,0 synthetic=1",
          "settle qt=0,0,1280,800 slack=1",
          "= sending target=1,20,1278,739",
          "> configure client=1,20,1278,739",
          "> remove-states states=fullscreen",
          "> place-standin y=-108",
          "> start-bound",
          "states states=-",
          "> schedule-settle",
          "configured size=1278,739 at=1,20 synthetic=1",
          "standin-placed y=-108",
          "> stop-bound",
          "= placed target=1,20,1278,739"}},
        {"openbox replaced by another: the new one frames the window while its first question is out, and sleeps with that question and the batch sent at the framing in its queue: its framing says it manages the window, the batch goes out from there, and a nudge soon after wakes it, not the bound",
         {"started mapped=1 wmstate=normal states=- client=193,134,667,174 known=1 extents=1,1,20,5 frame=- workarea=0,0,1280,760 manager=1 askable=1",
          "wmstate state=normal",
          "configured size=667,174 at=- synthetic=0",
          "standin-answered extents=1,1,20,1",
          "standin-placed y=-102",
          "hold-asked visible=1",
          "position-read at=193,134 frame=-",
          "settle qt=193,134,667,174 slack=1",
          "key-up",
          "extents extents=1,1,20,1 frame=-",
          "settle qt=193,134,667,174 slack=1",
          "configured size=1278,739 at=- synthetic=0",
          "pointer-entered",
          "qt-geometry",
          "qt-geometry",
          "settle qt=1,20,1278,739 slack=1",
          "position-read at=1,20 frame=-",
          "configured size=1278,739 at=1,20 synthetic=1",
          "settle qt=1,20,1278,739 slack=1",
          "settle qt=1,20,1278,739 slack=1",
          "standin-answered extents=-",
          "configured size=1278,739 at=1,20 synthetic=1",
          "settle qt=1,20,1278,739 slack=1",
          "configured size=1278,739 at=100,80 synthetic=1",
          "qt-geometry",
          "settle qt=100,80,1278,739 slack=1",
          "configured size=1278,739 at=1,20 synthetic=1",
          "qt-geometry",
          "settle qt=1,20,1278,739 slack=1",
          "standin-answered extents=-",
          "desktop workarea=0,0,1280,760",
          "mapped on=0",
          "configured size=1278,739 at=- synthetic=0",
          "extents extents=0,0,0,0 frame=-",
          "reparented framed=0 at=1,20 frame=-",
          "mapped on=1",
          "manager present=0 askable=0",
          "desktop workarea=0,0,1280,760",
          "settle qt=1,20,1278,739 slack=1",
          "configured size=1280,760 at=0,0 synthetic=0",
          "standin-placed y=-103",
          "qt-geometry",
          "qt-geometry"},
         {"manager present=1 askable=1",
          "> prepare-standin",
          "> ask-standin-extents number=4",
          "> start-bound",
          "> start-nudge",
          "> place-standin y=-104",
          "> schedule-settle",
          "desktop workarea=0,0,1280,760",
          "settle qt=0,0,1280,760 slack=1",
          "= waiting target=0,0,1280,760 for=answer",
          "desktop workarea=0,0,1280,800",
          "> schedule-settle",
          "settle qt=0,0,1280,760 slack=1",
          "= waiting target=0,0,1280,800 for=answer",
          "desktop workarea=0,0,1280,760",
          "> schedule-settle",
          "desktop workarea=0,0,1280,760",
          "mapped on=0",
          "reparented framed=1 at=- frame=-",
          "> stop-bound",
          "mapped on=1",
          "states states=-",
          "configured size=1280,760 at=- synthetic=0",
          "extents extents=1,1,20,1 frame=-",
          "settle qt=0,0,1280,760 slack=1",
          "> read-position",
          "position-read at=0,0 frame=-",
          "= sending target=1,20,1278,739",
          "> size-hints size=1278,739 resizable=0",
          "> configure client=1,20,1278,739",
          "> ask-standin-extents number=5",
          "> start-bound",
          "> start-nudge",
          "pointer-entered",
          "> schedule-settle",
          "wmstate state=normal",
          "settle qt=0,0,1280,760 slack=1",
          "= waiting target=1,20,1278,739 for=answer",
          "nudge-due",
          "> place-standin y=-105",
          "standin-answered extents=1,1,20,1",
          "standin-placed y=-104",
          "configured size=1278,739 at=- synthetic=0",
          "> schedule-settle",
          "configured size=1278,739 at=1,20 synthetic=1",
          "qt-geometry",
          "standin-answered extents=-",
          "> stop-bound",
          "= placed target=1,20,1278,739",
          "settle qt=1,20,1278,739 slack=1",
          "standin-placed y=-105"}},
        {"no window manager: a synthetic ConfigureNotify is another client's lie, believed in no part; the window follows the server's own events, another client's move and a new strut",
         {"started mapped=1 wmstate=absent states=- client=192,114,669,199 known=1 extents=0,0,0,0 frame=0,0,0,0 workarea=0,0,1024,768 manager=0 askable=0",
          "hold-asked visible=1",
          "settle qt=192,114,669,199 slack=1",
          "configured size=1024,768 at=0,0 synthetic=0",
          "pointer-entered",
          "standin-placed y=-102",
          "qt-geometry",
          "qt-geometry",
          "settle qt=0,0,1024,768 slack=1",
          "key-up"},
         {"configured size=1024,768 at=100,100 synthetic=1",
          "configured size=1024,768 at=-30000,-30000 synthetic=1",
          "desktop workarea=0,0,1024,668",
          "> schedule-settle",
          "settle qt=0,0,1024,768 slack=1",
          "= sending target=0,0,1024,668",
          "> size-hints size=1024,668 resizable=0",
          "> configure client=0,0,1024,668",
          "> place-standin y=-103",
          "> start-bound",
          "configured size=1024,668 at=0,0 synthetic=0",
          "> stop-bound",
          "= placed target=0,0,1024,668",
          "standin-placed y=-103",
          "settle qt=0,0,1024,668 slack=1",
          "configured size=1024,668 at=50,50 synthetic=0",
          "> schedule-settle",
          "settle qt=50,50,1024,668 slack=1",
          "= sending target=0,0,1024,668",
          "> configure client=0,0,1024,668",
          "> place-standin y=-104",
          "> start-bound",
          "configured size=1024,668 at=0,0 synthetic=0",
          "> stop-bound",
          "= placed target=0,0,1024,668",
          "standin-placed y=-104",
          "settle qt=0,0,1024,668 slack=1"}},
        {"kwin: extents another client wrote past the frame window's own margins: planned with the frame window's, read again before each decision but a calculation's, and when the frame grows",
         {"started mapped=1 wmstate=normal states=- client=0,41,1280,719 known=1 extents=0,0,41,0 frame=0,0,41,0 workarea=0,0,1280,760 manager=1 askable=0",
          "hold-asked visible=1",
          "configured size=1280,719 at=0,41 synthetic=1",
          "settle qt=0,41,1280,719 slack=1"},
         {"extents extents=300,0,0,0 frame=0,0,41,0",
          "> schedule-settle",
          "settle qt=0,41,1280,719 slack=1",
          "> read-position",
          "position-read at=0,41 frame=0,0,41,0",
          "= placed target=0,41,1280,719",
          // A second calculation changes nothing of the window's: nothing
          // is read.
          "hold-asked visible=1",
          "= placed target=0,41,1280,719",
          "configured size=1280,719 at=40,81 synthetic=1",
          "> schedule-settle",
          "settle qt=40,81,1280,719 slack=1",
          "> read-position",
          "position-read at=40,81 frame=0,0,41,0",
          "= sending target=0,41,1280,719",
          "> size-hints size=1280,719 resizable=0",
          "> motif-hints",
          "> configure client=0,41,1280,719",
          "> place-standin y=-102",
          "> start-bound",
          "configured size=1280,719 at=0,41 synthetic=1",
          "> stop-bound",
          "> read-position",
          "position-read at=0,41 frame=0,0,41,0",
          "= placed target=0,41,1280,719",
          // Its frame grew: the claims may be its own after all.
          "frame-resized",
          "> schedule-settle",
          "settle qt=0,41,1280,719 slack=1",
          "> read-position",
          "position-read at=0,41 frame=0,0,41,0",
          "= placed target=0,41,1280,719"}},
        {"Another window manager takes over: the question the one before left unanswered is not waited for, the new one is asked about its frame, and the window is placed anew",
         {"started mapped=1 wmstate=normal states=- client=193,134,667,175 known=1 extents=1,1,20,1 frame=- workarea=0,0,1280,760 manager=1 askable=1",
          "standin-answered extents=1,1,20,1",
          "hold-asked visible=1",
          "configured size=1278,739 at=1,20 synthetic=1",
          "standin-answered extents=-",
          "settle qt=1,20,1278,739 slack=1",
          "states states=fullscreen",
          "settle qt=1,20,1278,739 slack=1"},
         {"manager present=0 askable=0",
          "> stop-bound",
          "> schedule-settle",
          "reparented framed=0 at=1,20 frame=-",
          "manager present=1 askable=1",
          "> prepare-standin",
          "> ask-standin-extents number=4",
          "> start-bound",
          "> start-nudge",
          "> place-standin y=-103",
          "standin-answered extents=1,1,20,1",
          "> stop-bound",
          "= sending target=1,20,1278,739",
          "> remove-states states=fullscreen",
          "> ask-standin-extents number=5",
          "> start-bound",
          "settle qt=1,20,1278,739 slack=1",
          "extents extents=1,1,20,1 frame=-",
          "> schedule-settle",
          "configured size=1278,739 at=1,20 synthetic=1",
          "states states=-",
          "standin-answered extents=-",
          "> stop-bound",
          "= placed target=1,20,1278,739"}},
    };
    // The two lists stay apart in the data, and steps() joins them. The values go in the order in
    // which the columns were added above.
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.setup << c.lines;
}

// Runs one row of the table. The names given to QFETCH must be those of the columns in
// steps_data().
void HoldStepTest::steps()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, lines);
    const Replayed r = replay(setup + lines, setup.size());
    QVERIFY2(r.failure.isEmpty(), qPrintable(r.failure));
}

void HoldStepTest::loopGuard()
{
    // A window manager that answers every batch with a move of its own
    // opens no era, but the hold would ask round and round: so many
    // batches in a row, and the window stands where it is.
    QStringList lines = {
        "started mapped=1 wmstate=normal states=- client=1,20,1278,739 known=1 extents=1,1,20,1 frame=- "
        "workarea=0,0,1280,760 manager=1 askable=0",
        "hold-asked visible=1",
        "configured size=1278,739 at=2,20 synthetic=1",
        "settle qt=2,20,1278,739 slack=1",
    };
    for (int k = 1; k <= int(kMaxBatchesInARow) + 4; ++k) {
        lines << QStringLiteral("configured size=1278,739 at=%1,20 synthetic=1").arg(2 + k)
              << QStringLiteral("standin-placed y=%1").arg(-101 - k);
    }
    State state;
    int configures = 0;
    for (const QString &line : lines) {
        // A line that does not parse makes value() throw, which ends the test; there is no failure
        // text as in replay().
        const Step next = step(state, parseFact(line).value());
        QVERIFY(next.state.legal());
        state = next.state;
        // The window is off its target in each round, so a batch has to carry a configure request,
        // and counting those counts the batches.
        configures += int(std::count_if(next.requests.begin(), next.requests.end(), [](const Request &request) {
            return std::holds_alternative<ConfigureWindow>(request);
        }));
    }
    // Equality tests both sides: more would mean that the guard did not stop the hold in the extra
    // rounds, fewer that it gave up too early.
    QCOMPARE(configures, int(kMaxBatchesInARow));
    // Stopping is not enough. The hold must also have decided that the window stands, and the
    // extra rounds must not have moved it from that decision.
    QCOMPARE(state.lastOutcome, Outcome::Stands);
}

void HoldStepTest::nudgesAreFew()
{
    // A window manager that takes over and then handles nothing at all,
    // asked again and again (fullscreen, each time the bound runs out): a
    // few nudges wake it if anything does, and then the hold waits for the
    // bound alone, with no short timer of its own.
    QStringList lines = {
        "started mapped=1 wmstate=normal states=- client=0,0,1280,760 known=1 extents=0,0,0,0 frame=0,0,0,0 "
        "workarea=0,0,1280,760 manager=0 askable=0",
        "hold-asked visible=1",
        "settle qt=0,0,1280,760 slack=1",
        "manager present=1 askable=0",
    };
    // Each round puts the window into fullscreen, lets the nudge and then the bound run out with
    // no answer, and takes the state away again. The window is on the work area from the start, as
    // its frame is 0 on each side, so the state is what gives the hold something to ask. Four
    // times kNudges rounds go well past the limit.
    for (int k = 0; k < 4 * kNudges; ++k) {
        lines << "states states=fullscreen"
              << "settle qt=0,0,1280,760 slack=1"
              << "nudge-due"
              << "bound-expired"
              << "states states=-"
              << "settle qt=0,0,1280,760 slack=1";
    }
    State state;
    int timers = 0;
    int nudges = 0;
    // "nudge-due" is fed in each round, whether or not the step had started that timer. The step
    // itself has to tell that no nudge is left.
    for (const QString &line : lines) {
        const Step next = step(state, parseFact(line).value());
        QVERIFY(next.state.legal());
        state = next.state;
        for (const Request &request : next.requests) {
            // Adds 1 for each request that starts the short timer, whichever fact it came of.
            timers += std::holds_alternative<StartNudge>(request);
            nudges += line == QLatin1String("nudge-due") && std::holds_alternative<PlaceStandIn>(request);
        }
    }
    // Exactly the allowed number: the nudges must all be used while nothing answers, and none may
    // be added in the later rounds.
    QCOMPARE(nudges, kNudges);
    // The timer must have been started once for each nudge and not again after the last one. From
    // there on the hold has only the bound to wait for.
    QCOMPARE(timers, kNudges);
}

// Each trace with what it shows.
struct Row {
    // The file's name in the trace directory without ".trace", which both users of the table add.
    const char *trace;
    // Becomes the name of the test row, so it is printed when the trace fails. It should say no
    // more than the check beside it or the replay itself proves.
    const char *shows;
    // Run only after the whole trace has replayed, on what the replay collected.
    Check check;
};

// One table for two tests: replays_data() makes its rows from it, and everyTraceHasARow() holds it
// against the directory. It is built at the first call and then kept, so the reference stays valid
// for the whole run. A newly recorded trace needs a row here.
static const QList<Row> &rows()
{
    static const QList<Row> table = {
        {"kwin_x11", "kwin: a caption drag, keyboard moves and a move pressed on the window, cancelled at the "
                     "release; placed at the end",
         all({endsPlaced, asks("> cancel-move")})},
        {"fluxbox", "fluxbox: its question passed over, its quick toggles of the maximised state followed without "
                    "coming near the loop guard; placed at the end",
         all({endsPlaced, atMostInARow(8), [](const Replayed &r) {
                  // Looks at the flag in the end state. The window could be placed correctly even
                  // if the hold had taken something else for an answer to its question, so
                  // endsPlaced alone would not show the difference.
                  return r.state.standInSilent ? QString() : QStringLiteral("the question taken for answered");
              }})},
        {"i3", "i3: the tile stands, and Qt takes its size", endsStanding},
        {"fvwm3", "fvwm3: moves and roll-ups from its window menu by the keyboard and the mouse, a keyboard move "
                  "another client asked for; placed at the end",
         all({endsPlaced, asks("> configure ", 10)})},
        {"icewm_two_monitors", "icewm on two monitors: each primary monitor's work area followed", 
         all({endsPlaced, followsEveryWorkArea})},
        {"awesome", "awesome: the maximised state it keeps is ended once an era while the window is resizable, then "
                    "the window stands",
         all({endsStanding, asks("> size-hints size=- resizable=1")})},
        {"no_window_manager", "no window manager: placed by its own configure requests on the screen, then less a "
                              "dock's strut; never the maximised state",
         all({endsPlaced, followsEveryWorkArea, never("> add-states "), [](const Replayed &r) {
                  // With no window manager there is nobody to answer a question about the frame.
                  // The flag must say so at the end, even though the batches were closed by the
                  // server's own events.
                  return r.state.standInSilent ? QString() : QStringLiteral("an answer to the stand-in waited for");
              }})},
        {"openbox_replaced", "openbox replaced: nothing waits for the bound once the new one manages windows; placed "
                             "at the end",
         all({endsPlaced, noBoundAfter("manager present=1")})},
        {"kwin_x11_scale2_maximised_across",
         "kwin at scale 2, maximised across before Enter, other notifications of the rectangle asked while the "
         "batches are out: the fixed size comes back only once the stand-in says kwin has read the resizable one; "
         "on the work area in the normal state at the end",
         all({asks("> size-hints size=- resizable=1"), [](const Replayed &r) {
                  // Judges where the window is and not what was decided last, unlike endsPlaced. A
                  // states value of 0 means that none is set, so a window of the right size that
                  // is still maximised fails.
                  const Situation s = situation(r.state);
                  return s.window.states == 0 && s.workArea && s.window.client == s.workArea->marginsRemoved(s.frame)
                             ? QString()
                             : QStringLiteral("not on the work area in the normal state");
              }})},
        {"kwin_x11_quits", "kwin_x11 quits while the window is held, none after it: what kwin took as it went "
                           "is asked again once the bound runs out; placed at the end",
         endsPlaced},
        {"kwin_x11_replaced", "kwin_x11 replaced: placed at the end, fullscreen taken back",
         all({endsPlaced, noBoundAfter("manager present=1")})},
    };
    return table;
}

void HoldStepTest::replays_data()
{
    // Names and types must agree with the QFETCH lines in replays(), which look the values up by
    // both.
    QTest::addColumn<QString>("path");
    QTest::addColumn<Check>("check");
    // The path is only put together here. A row whose file is missing fails in replays(), with
    // "cannot read" and the path.
    for (const Row &row : rows())
        QTest::newRow(row.shows) << QDir(traces()).filePath(QLatin1String(row.trace) + QLatin1String(".trace"))
                                 << row.check;
}

// Runs one recorded trace in two stages. Each fact must first give the very requests written below
// it, and only then is the row's check asked what the run shows as a whole.
void HoldStepTest::replays()
{
    QFETCH(QString, path);
    QFETCH(Check, check);
    const Replayed r = replay(path);
    // QVERIFY2 leaves the function when it fails, so the check below never sees a replay that
    // broke off halfway.
    QVERIFY2(r.failure.isEmpty(), qPrintable(r.failure));
    // An empty file, or one of comments alone, replays without a failure because nothing in it can
    // differ. This keeps it from counting as a trace that passed.
    QVERIFY2(!r.facts.isEmpty(), "no fact in the trace");
    const QString failure = check(r);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Holds the table and the directory together in both directions: a trace nobody listed would
// otherwise never be replayed, and a row without its file shows here as well. A trace listed twice
// fails too, since the directory has it once.
void HoldStepTest::everyTraceHasARow()
{
    QStringList listed;
    for (const Row &row : rows())
        listed << QLatin1String(row.trace) + QLatin1String(".trace");
    // The comparison below goes place by place, so both lists have to be in the same order. The
    // table is in no order of names, and the directory is asked for its files by name.
    listed.sort();
    QStringList present = QDir(traces()).entryList({QStringLiteral("*.trace")}, QDir::Files, QDir::Name);
    QCOMPARE(present, listed);
}

// A main function that creates no application object. The step works on plain values and the
// traces are read as ordinary files, so neither a display nor an event loop is needed to run these
// tests.
QTEST_APPLESS_MAIN(HoldStepTest)

#include "hold_step_test.moc"
