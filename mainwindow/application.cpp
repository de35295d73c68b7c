#include "application.h"

#include "fret_table.h"
#include "qt_translations.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>

#include <cstring>

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv), title_(titleFromExecutable(QCoreApplication::applicationFilePath()))
{
    // The sizes a taskbar, a title bar and a window switcher ask for; the
    // window manager gets each of them at start-up, so none larger.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icons/fretboard-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);
    // Matches the window to its desktop entry and icon.
    setDesktopFileName(QStringLiteral(FRETBOARD_APP_ID));
    installQtTranslations(*this);

    // The window is designed in MS Sans Serif. Where it is missing, fonts of
    // similar width with Cyrillic letters, so that every text keeps to its
    // control; the pixel height comes from the design either way.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"),
                                QStringLiteral("DejaVu Sans")});
}

QString Application::titleFromExecutable(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0)
        name.truncate(dot);
    return name.left(1) + name.mid(1).toLower();
}

QString Application::boxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void Application::preferX11UnderWayland(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0)
            return;
    }
    const bool wayland =
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (wayland && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        showException(error);
    } catch (...) {
        showException(std::runtime_error("Unknown error"));
    }
    return true;
}

void Application::showException(const std::exception &error)
{
    // The conversion error keeps the text as typed, NUL bytes included.
    const auto *convert = dynamic_cast<const fretcalc::EConvertError *>(&error);
    const std::string message = convert ? convert->message() : std::string(error.what());
    // Afterwards the window and the control that had the focus are active
    // again, whatever the window manager makes of the box going away.
    const QPointer<QWidget> window = activeWindow();
    const QPointer<QWidget> focus = focusWidget();
    QMessageBox box(QMessageBox::Critical, title_, boxText(QString::fromStdString(message)), QMessageBox::Ok, window);
    // The program's own "OK", not Qt's text in the user's language.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
    if (window)
        window->activateWindow();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}
