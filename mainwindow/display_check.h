#pragma once

// Whether the window has a display to be shown on, judged before the
// application object is made, the way Qt will look for one: the platforms
// of QT_QPA_PLATFORM in their order, else Wayland then X11 in a Wayland
// session, else X11. An X display counts when DISPLAY is set (whether its
// server takes the connection is seen on Qt's own, the only one the program
// opens: see watchPlatformStart), a Wayland one when its socket accepts;
// platforms without a display (such as offscreen) always count. Where none
// does, Qt would abort the program (SIGABRT); instead this prints one line to
// standard error saying what is missing and what to set, and returns false.
// Whatever the line quotes from the environment is shown with its control
// characters escaped, so that it stays one line of plain text.
bool displayAvailable();

// Where Qt's platform plugin cannot start (one that is not installed, one
// such as eglfs without its device, an X server that is not there or refuses
// the connection), Qt ends the program with abort(). Between these two calls,
// around the making of the application object and the showing of the window,
// that end prints one line instead, with what Qt and the libraries below it
// said (for X: the same line as displayAvailable's, with the server's reason),
// and exits with status 1. Meanwhile Qt's other messages and what the
// libraries write to standard error are held back, and given on once the
// platform has started.
void watchPlatformStart();
void platformStarted();
