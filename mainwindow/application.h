#pragma once

#include <QApplication>
#include <QString>

#include <exception>

// The application object: its title, its icon, and the one place where an
// exception that leaves an event handler is shown to the user.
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
    static QString boxText(const QString &message);

    // Under Wayland a program cannot place its own windows; unless the user
    // chose a platform, ask for X11 (XWayland) where there is a display for it.
    // To be called before the application object is created.
    static void preferX11UnderWayland(int argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void showException(const std::exception &error);

    QString title_;
};
