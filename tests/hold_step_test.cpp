// Traces recorded on real desktops (tests/hold_traces/, written by the
// end-to-end tests with the logging category fretboard.hold on), replayed
// through hold::step(): at every fact the requests must be those the
// program made there, the state must stay legal, and each trace shows what
// its row says of the window manager it comes from.

#include "hold_trace.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>

namespace {

using namespace hold;

struct Replayed {
    QString failure; // the first line that did not replay, and why
    State state;     // after the last fact
    // Every request made, in order, each after the number of the fact's
    // line it came of.
    QList<std::pair<int, QString>> requests;
    QList<std::pair<int, QString>> facts;

    qsizetype count(const QString &request) const
    {
        return std::count_if(requests.begin(), requests.end(),
                             [&](const auto &r) { return r.second.startsWith(request); });
    }
};

Replayed replay(const QString &path)
{
    Replayed r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        r.failure = QStringLiteral("cannot read %1").arg(path);
        return r;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QStringList pending; // the requests of the last fact still to be matched
    int factLine = 0;
    const auto unmatched = [&](int at) {
        if (!pending.isEmpty() && r.failure.isEmpty())
            r.failure = QStringLiteral("line %1: the step made \"%2\", the trace has none before line %3")
                            .arg(factLine)
                            .arg(pending.join(QStringLiteral("\", \"")))
                            .arg(at);
        pending.clear();
    };
    for (int i = 0; i < lines.size() && r.failure.isEmpty(); ++i) {
        const int number = i + 1;
        const QString &line = lines[i];
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("> "))) {
            const std::optional<Request> expected = parseRequest(QStringView(line).sliced(2));
            if (!expected || describe(*expected) != line.sliced(2)) {
                r.failure = QStringLiteral("line %1: not a request: %2").arg(number).arg(line);
            } else if (pending.isEmpty() || pending.front() != line.sliced(2)) {
                r.failure = QStringLiteral("line %1: the trace has \"%2\" after line %3, the step made \"%4\"")
                                .arg(number)
                                .arg(line.sliced(2))
                                .arg(factLine)
                                .arg(pending.isEmpty() ? QStringLiteral("nothing more")
                                                       : pending.join(QStringLiteral("\", \"")));
            } else {
                pending.removeFirst();
            }
            continue;
        }
        unmatched(number);
        const std::optional<Fact> fact = parseFact(line);
        if (!fact || describe(*fact) != line) {
            r.failure = QStringLiteral("line %1: not a fact: %2").arg(number).arg(line);
            break;
        }
        const Step next = step(r.state, *fact);
        if (!next.state.legal()) {
            r.failure = QStringLiteral("line %1: an illegal state after %2").arg(number).arg(line);
            break;
        }
        r.state = next.state;
        factLine = number;
        r.facts.append({number, line});
        for (const Request &request : next.requests) {
            pending << describe(request);
            r.requests.append({number, describe(request)});
        }
    }
    unmatched(lines.size());
    return r;
}

QString traces()
{
    return QStringLiteral(FRETBOARD_HOLD_TRACES);
}

using Check = std::function<QString(const Replayed &)>; // empty when it holds

// The window stands on the work area of the last desktop fact, less the
// frame, and the hold's last decision was that it is placed.
QString endsPlaced(const Replayed &r)
{
    if (r.state.lastOutcome != Outcome::Placed)
        return QStringLiteral("the last decision: %1, not placed").arg(int(r.state.lastOutcome));
    const Situation s = situation(r.state);
    if (!s.workArea || r.state.window.client != s.workArea->marginsRemoved(s.frame))
        return QStringLiteral("the window at %1,%2 %3x%4, not on the work area")
            .arg(r.state.window.client.x())
            .arg(r.state.window.client.y())
            .arg(r.state.window.client.width())
            .arg(r.state.window.client.height());
    return {};
}

Check asks(const char *request, qsizetype atLeast = 1)
{
    return [request, atLeast](const Replayed &r) {
        const qsizetype n = r.count(QLatin1String(request));
        return n >= atLeast ? QString() : QStringLiteral("%1 of \"%2\"").arg(n).arg(QLatin1String(request));
    };
}

Check all(std::initializer_list<Check> checks)
{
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

Q_DECLARE_METATYPE(Check)

class HoldStepTest : public QObject {
    Q_OBJECT

private slots:
    void replays_data();
    void replays();
    void everyTraceHasARow();
};

// Each trace with what it shows.
struct Row {
    const char *trace;
    const char *shows;
    Check check;
};

static const QList<Row> &rows()
{
    static const QList<Row> table = {
        {"kwin_x11", "kwin: a move pressed on the window is cancelled at the release, every case ends placed",
         all({endsPlaced, asks("cancelmove")})},
    };
    return table;
}

void HoldStepTest::replays_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Check>("check");
    for (const Row &row : rows())
        QTest::newRow(row.shows) << QDir(traces()).filePath(QLatin1String(row.trace) + QLatin1String(".trace"))
                                 << row.check;
}

void HoldStepTest::replays()
{
    QFETCH(QString, path);
    QFETCH(Check, check);
    const Replayed r = replay(path);
    QVERIFY2(r.failure.isEmpty(), qPrintable(r.failure));
    QVERIFY2(!r.facts.isEmpty(), "no fact in the trace");
    const QString failure = check(r);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void HoldStepTest::everyTraceHasARow()
{
    QStringList listed;
    for (const Row &row : rows())
        listed << QLatin1String(row.trace) + QLatin1String(".trace");
    listed.sort();
    QStringList present = QDir(traces()).entryList({QStringLiteral("*.trace")}, QDir::Files, QDir::Name);
    QCOMPARE(present, listed);
}

QTEST_APPLESS_MAIN(HoldStepTest)

#include "hold_step_test.moc"
