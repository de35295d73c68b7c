#include "application.h"
#include "display_check.h"
#include "tform1.h"

int main(int argc, char *argv[])
{
    Application::preferX11UnderWayland(argc, argv);
    if (!displayAvailable())
        return 1;
    Application app(argc, argv);
    TForm1 form;
    Form1 = &form;
    form.show();
    return app.exec();
}
