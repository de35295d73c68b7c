#pragma once

// Whether the window has a display to be shown on, judged before the
// application object is made, the way Qt will look for one: the platforms
// of QT_QPA_PLATFORM in their order, else Wayland then X11 in a Wayland
// session, else X11. An X display counts when a connection to it opens, a
// Wayland one when its socket accepts; platforms without a display (such as
// offscreen) always count. Where none does, Qt would abort the program
// (SIGABRT); instead this prints one line to standard error saying what is
// missing and what to set, and returns false.
bool displayAvailable();

// Where the display is there but Qt's platform plugin cannot start on it (one
// that is not installed, or one such as eglfs without its device), Qt ends
// the program with abort(). Between these two calls, around the making of the
// application object and the showing of the window, that end prints one line
// instead, with what Qt said,
// and exits with status 1; Qt's other messages meanwhile are held back and
// given on once the platform has started.
void watchPlatformStart();
void platformStarted();
