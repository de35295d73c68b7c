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
