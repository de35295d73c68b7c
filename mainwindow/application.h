#pragma once

#include <QApplication>
#include <QString>

#include <functional>

// The application object: its title, its icon, and the one place where what
// an event handler of the program throws is shown to the user.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int &argc, char **argv);

    // Shown as the caption of error boxes: the executable's file name without
    // its folder, cut at its first ".", with every character after the first
    // in lower case ("/opt/FretBoard.bin" -> "Fretboard").
    QString title() const { return title_; }
    static QString titleFromExecutable(const QString &path);

    // The text of an error box: the message, with a full stop appended when
    // it is not empty and its last character comes after "." in Unicode.
    static QString boxText(QString message);

    // Under Wayland a program cannot place its own windows; unless the user
    // chose a platform, ask for X11 (XWayland) where there is a display for it.
    // To be called before the application object is created.
    static void preferX11UnderWayland();

    // Runs an event handler of the program's own. Whatever it throws stops
    // here and is shown in the error box: Qt is built without exception
    // support, so nothing may unwind through its frames. Call it from every
    // slot that Qt calls into the program's code.
    static void runHandler(const std::function<void()> &handler) noexcept;

    // The error box: modal over the active window, the stop icon, one OK
    // button, the application title as its caption, and the message as plain
    // text; the part of it from typedStart, typedLength long, is what the
    // user typed (see ErrorBox). Afterwards the window and the control that
    // had the focus are active again.
    void showError(QString message, qsizetype typedStart = -1, qsizetype typedLength = 0);

private:
    QString title_;
};
