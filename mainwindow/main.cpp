#include "application.h"
#include "display_check.h"
#include "tform1.h"

int main(int argc, char *argv[])
{
    // The program has no command line: Qt's own options (-qwindowgeometry,
    // -reverse, -qwindowtitle, -stylesheet, ...) would override the designed
    // window, so Qt sees the program's name alone. The platform can still be
    // chosen through Qt's environment variables.
    char fallbackName[] = "fretboard";
    char *qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;

    Application::preferX11UnderWayland();
    if (!displayAvailable())
        return 1;
    watchPlatformStart();
    Application app(qtArgc, qtArgv);
    TForm1 form;
    form.show();
    platformStarted();
    return app.exec();
}
