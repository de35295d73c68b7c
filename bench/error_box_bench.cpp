// How long the error box takes to come up for a typed text of each kind and
// length, beside the same for "abc" in the same run: the text stands in the
// scale length box, Return goes to the calculate button, and the clock stops
// at the error box's first paint. On the platform it is given (offscreen is
// enough: what grows with the text is the calculation's reading and the
// box's layout, not drawing).
//   error_box_bench [RUNS] [TEXT...]
// TEXT is "abc", "digits:N" (N zeros and an x) or "family:N" (N family
// emoji, each a man, a woman and a girl with skin tones and joiners); by
// default 5 runs of digits:1000000, family:100000 and digits:10000000.
// Prints one line per text: the text, its length in UTF-16 code units, the
// median time from Return to the box's paint, and that less abc's median
// (the texts take turns with abc, so the two see the same machine).

#include "application.h"
#include "edit_box.h"
#include "errorbox.h"
#include "tform1.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QString typedText(const QString &kind)
{
    const QString name = kind.section(u':', 0, 0);
    const qsizetype count = kind.section(u':', 1).toLongLong();
    if (name == u"digits")
        return QString(count, u'0') + u'x';
    if (name == u"family")
        return QStringLiteral("\U0001F468\U0001F3FD\u200D\U0001F469\U0001F3FD\u200D\U0001F467\U0001F3FD").repeated(count);
    return kind;
}

// Stops the clock at the first paint of an error box, lets that paint end,
// and closes the box.
class BoxWatch : public QObject {
public:
    QElapsedTimer clock;
    double ms = -1;
    QString stoppedBy;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && ms < 0) {
            if (auto *box = qobject_cast<ErrorBox *>(watched)) {
                ms = double(clock.nsecsElapsed()) / 1e6;
                stoppedBy = QStringLiteral("the first paint of the error box, %1 x %2, showing %3 characters")
                                .arg(box->width())
                                .arg(box->height())
                                .arg(box->accessibleText().size());
                QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
            }
        }
        return false;
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    QStringList kinds;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (i == 1 && argument.toInt() > 0)
            runs = argument.toInt();
        else
            kinds << argument;
    }
    if (kinds.isEmpty())
        kinds = {QStringLiteral("digits:1000000"), QStringLiteral("family:100000"), QStringLiteral("digits:10000000")};
    int qtArgc = 1;
    Application app(qtArgc, argv);
    BoxWatch watch;
    app.installEventFilter(&watch);
    TForm1 form;
    form.show();
    auto *edit = form.findChild<EditBox *>(QStringLiteral("Edit1"));
    auto *button = form.findChild<QPushButton *>(QStringLiteral("Button1"));

    bool toldWhatStopped = false;
    const auto time = [&](const QString &typed) {
        edit->setText(typed);
        button->setFocus();
        QCoreApplication::processEvents();
        watch.ms = -1;
        watch.clock.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &release);
        if (!toldWhatStopped) {
            std::printf("(the clock stops at %s)\n", qPrintable(watch.stoppedBy));
            toldWhatStopped = true;
        }
        return watch.ms;
    };

    const QString shortText = QStringLiteral("abc");
    time(shortText); // the first box sets up what every later one finds ready
    std::printf("%-16s %10s %10s %10s\n", "text", "characters", "ms", "less abc");
    for (const QString &kind : kinds) {
        const QString typed = typedText(kind);
        std::vector<double> shortMs, longMs;
        for (int run = 0; run < runs; ++run) {
            shortMs.push_back(time(shortText));
            longMs.push_back(time(typed));
        }
        std::printf("%-16s %10lld %10.1f %10.1f\n", qPrintable(kind), static_cast<long long>(typed.size()),
                    median(longMs), median(longMs) - median(shortMs));
        std::fflush(stdout);
    }
    return 0;
}
