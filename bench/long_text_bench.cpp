// The window with a long text pasted into a box that keeps the focus, on the
// display it is given (bench/long_text_timings.py runs it on Xvfb with
// openbox):
//   long_text_bench CHARACTERS [SECONDS]
// pastes CHARACTERS digits into the scale length box through the clipboard
// with Ctrl+V, leaves the focus there and the window alone for SECONDS (10 by
// default), then prints one line:
//   paste_ms cpu_percent late_max_ms late_median_ms key_ms peak_mb
//       digit_ms backspace_ms left_ms shift_home_ms undo_ms word_left_ms
// paste_ms: the paste to the box's first paint with the new text; cpu_percent:
// the process's CPU time over the quiet period, in percent of one core;
// late_*: how late a timer due every 100 ms fired, which is how long any
// event (a key, a click, an expose) waited for the program; then the keys a
// user presses next, each to the box painted again: a digit typed at the end,
// Backspace, Left, Shift+Home, Ctrl+Z (which brings the digit back) and
// Ctrl+Left (a word move over all the digits), and key_ms the slowest; peak_mb: the process's peak resident memory.

#include "application.h"
#include "edit_box.h"
#include "tform1.h"

#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Calls back on the first paint of the watched widget after it is armed.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *widget) { widget->installEventFilter(this); }
    std::function<void()> painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && painted)
            QTimer::singleShot(0, this, std::exchange(painted, nullptr));
        return false;
    }
};

double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: long_text_bench CHARACTERS [SECONDS]\n");
        return 2;
    }
    const qsizetype characters = std::atoll(argv[1]);
    const int seconds = argc >= 3 ? std::atoi(argv[2]) : 10;
    int qtArgc = 1;
    Application app(qtArgc, argv);
    TForm1 form;
    auto *edit = form.findChild<EditBox *>(QStringLiteral("Edit1"));
    PaintWatch watch(edit);
    const auto press = [edit](Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(edit, &down);
        QCoreApplication::sendEvent(edit, &up);
    };

    QElapsedTimer clock;
    std::vector<double> late;
    double pasteMs = 0, cpuStart = 0;
    qint64 quietStart = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(100);
    qint64 due = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        late.push_back(double(std::max<qint64>(0, now - due)) / 1e6);
        due = now + 100'000'000;
        if (now - quietStart >= qint64(seconds) * 1'000'000'000) {
            probe.stop();
            const double cpu = cpuSeconds() - cpuStart;
            const double wall = double(now - quietStart) / 1e9;
            std::sort(late.begin(), late.end());
            // The keys a user presses next, each to the next paint of the box.
            std::vector<double> keyMs;
            for (const auto &[key, modifiers, text] :
                 {std::tuple{Qt::Key_5, Qt::NoModifier, QStringLiteral("5")},
                  std::tuple{Qt::Key_Backspace, Qt::NoModifier, QString()},
                  std::tuple{Qt::Key_Left, Qt::NoModifier, QString()},
                  std::tuple{Qt::Key_Home, Qt::ShiftModifier, QString()},
                  std::tuple{Qt::Key_Z, Qt::ControlModifier, QString()},
                  std::tuple{Qt::Key_Left, Qt::ControlModifier, QString()}}) {
                QElapsedTimer typed;
                typed.start();
                press(key, modifiers, text);
                edit->repaint();
                keyMs.push_back(double(typed.nsecsElapsed()) / 1e6);
            }
            std::printf("%.1f %.2f %.1f %.1f %.1f %.0f", pasteMs, 100 * cpu / wall, late.back(),
                        late[late.size() / 2], *std::max_element(keyMs.begin(), keyMs.end()), peakMegabytes());
            for (const double ms : keyMs)
                std::printf(" %.1f", ms);
            std::printf("\n");
            std::fflush(stdout);
            // The digit typed, taken back and brought back again.
            if (edit->text().size() != characters + 4)
                std::fprintf(stderr, "the box holds %lld characters\n",
                             static_cast<long long>(edit->text().size()));
            QCoreApplication::quit();
        }
    });

    const auto paste = [&] {
        edit->setFocus(Qt::TabFocusReason); // selects all, so the paste replaces it
        QGuiApplication::clipboard()->setText(QString(characters, u'0') + QStringLiteral("648"));
        watch.painted = [&] {
            pasteMs = double(clock.nsecsElapsed()) / 1e6;
            quietStart = clock.nsecsElapsed();
            cpuStart = cpuSeconds();
            due = quietStart + 100'000'000;
            probe.start();
        };
        clock.start();
        press(Qt::Key_V, Qt::ControlModifier, QString());
    };
    form.show();
    QTimer::singleShot(0, [&] {
        form.windowHandle()->requestActivate();
        QTimer::singleShot(500, paste);
    });
    return app.exec();
}
