// Times the window on the display it is given (the timing script runs it on
// Xvfb with openbox):
//   window_bench startup fretboard   process start to the first painted window
//   window_bench startup bare        the same for a bare window with the same
//                                     controls, built in code
//   window_bench calculate [rounds]  Enter on the calculate button to the
//                                     first paint, and to the first paint with
//                                     the frame on the work area, for 24 and 23
//                                     frets in turn, two figures a line
// Times are printed in milliseconds. The start of the process is taken from
// FRETBOARD_BENCH_T0 (nanoseconds of CLOCK_REALTIME, set by the launcher).

#include "application.h"
#include "tform1.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

namespace {

double millisecondsSince(std::int64_t startNanoseconds)
{
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return static_cast<double>(now - startNanoseconds) / 1e6;
}

std::int64_t processStart()
{
    return qEnvironmentVariableIsSet("FRETBOARD_BENCH_T0") ? qgetenv("FRETBOARD_BENCH_T0").toLongLong() : 0;
}

// Calls back once the watched window has been drawn and flushed: Qt paints a
// whole window at once, on its first expose and then on each update request
// (one that paints: while painting is suspended, an update request paints
// nothing).
template <typename Base>
class TimedApplication : public Base {
public:
    using Base::Base;
    QWidget *watched = nullptr;
    std::function<void()> painted;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool drawing = watched && ((event->type() == QEvent::Expose && receiver == static_cast<QObject *>(watched->windowHandle())) ||
                                         (event->type() == QEvent::UpdateRequest && receiver == watched));
        if (drawing)
            paintSeen_ = false;
        if (event->type() == QEvent::Paint && watched && receiver->isWidgetType() &&
            static_cast<QWidget *>(receiver)->window() == watched)
            paintSeen_ = true;
        const bool result = Base::notify(receiver, event);
        if (drawing && paintSeen_ && painted && watched->windowHandle()->isExposed())
            painted();
        return result;
    }

private:
    bool paintSeen_ = false;
};

QWidget *bareWindow()
{
    auto *window = new QWidget;
    window->setWindowTitle(QStringLiteral("Расчет грифа"));
    window->move(192, 114);
    window->resize(669, 199);
    const auto place = [window](QWidget *widget, int x, int y, int w, int h) {
        widget->setParent(window);
        widget->setGeometry(x, y, w, h);
    };
    place(new QLabel(QStringLiteral("Длина мензуры")), 408, 32, 81, 13);
    place(new QLineEdit(QStringLiteral("648")), 520, 32, 33, 21);
    place(new QLabel(QStringLiteral("количество ладов")), 408, 64, 97, 13);
    place(new QLineEdit(QStringLiteral("24")), 521, 64, 32, 21);
    place(new QPushButton(QStringLiteral("Рассчитать")), 432, 104, 75, 25);
    place(new QPushButton(QStringLiteral("&Close")), 520, 104, 75, 25);
    auto *grid = new QTableWidget(4, 2);
    grid->setHorizontalHeaderLabels({QStringLiteral(" Лады"), QStringLiteral(" Расстояние от верхнего порожка")});
    place(grid, 8, 22, 375, 29);
    return window;
}

int startup(int argc, char **argv, bool bare)
{
    const std::int64_t start = processStart();
    int status = 0;
    bool reported = false;
    const auto report = [&] {
        if (std::exchange(reported, true))
            return;
        std::printf("%.2f\n", millisecondsSince(start));
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    if (bare) {
        TimedApplication<QApplication> app(argc, argv);
        QWidget *window = bareWindow();
        app.watched = window;
        app.painted = report;
        window->show();
        status = app.exec();
        delete window;
    } else {
        TimedApplication<Application> app(argc, argv);
        TForm1 form;
        app.watched = &form;
        app.painted = report;
        form.show();
        status = app.exec();
    }
    return status;
}

int calculate(int argc, char **argv, int rounds)
{
    TimedApplication<Application> app(argc, argv);
    TForm1 form;
    auto *button = form.findChild<QPushButton *>(QStringLiteral("Button1"));
    auto *fretCount = form.findChild<QLineEdit *>(QStringLiteral("Edit2"));
    app.watched = &form;

    int done = 0;
    std::int64_t pressed = 0;
    double firstPaint = -1;
    const auto press = [&] {
        // 24 and 23 frets in turn, so that every round changes the table.
        fretCount->setText(done % 2 == 0 ? QStringLiteral("24") : QStringLiteral("23"));
        QCoreApplication::processEvents();
        pressed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &down);
        QCoreApplication::sendEvent(button, &up);
    };
    app.painted = [&] {
        if (pressed == 0)
            return; // the first paint of the window, before any press
        if (firstPaint < 0)
            firstPaint = millisecondsSince(pressed);
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (form.frameGeometry() != screen->availableGeometry())
            return; // painted, but not yet on the work area
        std::printf("%.2f %.2f\n", firstPaint, millisecondsSince(pressed));
        std::fflush(stdout);
        pressed = 0;
        firstPaint = -1;
        if (++done == rounds)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        else
            QTimer::singleShot(100, qApp, press); // let the window manager settle
    };
    form.show();
    QTimer::singleShot(500, qApp, press);
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "startup") == 0)
        return startup(argc, argv, std::strcmp(argv[2], "bare") == 0);
    if (argc >= 2 && std::strcmp(argv[1], "calculate") == 0)
        return calculate(argc, argv, argc >= 3 ? std::atoi(argv[2]) : 20);
    std::fprintf(stderr, "usage: window_bench startup fretboard|bare | calculate [rounds]\n");
    return 2;
}
