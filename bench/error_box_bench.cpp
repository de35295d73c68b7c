// How long the error box takes to be ready to show for a typed text of each
// length: the box built and shown (fitted to its screen), on the platform it
// is given (offscreen is enough: the fit is layout, not drawing).
//   error_box_bench [CHARACTERS...]
// prints one line per length: characters, built ms, shown ms, characters
// shown.

#include "errorbox.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    std::vector<qsizetype> lengths;
    for (int i = 1; i < argc; ++i)
        lengths.push_back(std::atoll(argv[i]));
    if (lengths.empty())
        lengths = {10, 5'000, 100'000, 1'000'000, 10'000'000};
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    std::printf("%11s %9s %9s %7s\n", "characters", "built ms", "shown ms", "shown");
    for (const qsizetype length : lengths) {
        const QString typed = QString(length, u'0') + QStringLiteral("648x");
        const QString message = u'\'' + typed + QStringLiteral("' is not a valid integer value");
        QElapsedTimer clock;
        clock.start();
        ErrorBox box(QStringLiteral("fretboard"), message, nullptr, 1, typed.size());
        const double built = double(clock.nsecsElapsed()) / 1e6;
        box.show();
        const double shown = double(clock.nsecsElapsed()) / 1e6;
        std::printf("%11lld %9.1f %9.1f %7lld\n", static_cast<long long>(length), built, shown,
                    static_cast<long long>(box.text().size()));
        box.hide();
    }
    return 0;
}
