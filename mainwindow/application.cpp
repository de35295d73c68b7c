#include "application.h"

#include "errorbox.h"
#include "fretcalc/fret_table.h"
#include "png_icon.h"
#include "qt_translations.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <utility>

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv), title_(titleFromExecutable(QCoreApplication::applicationFilePath()))
{
    // The sizes a taskbar, a title bar and a window switcher ask for; the
    // window manager gets each of them at start-up, so none larger.
    setWindowIcon(pngIcon(QStringLiteral(":/icons/fretboard-%1.png"), {16, 22, 24, 32, 48, 64, 128}));
    // Matches the window to its desktop entry and icon.
    setDesktopFileName(QStringLiteral(FRETBOARD_APP_ID));
    installQtTranslations(*this);
    // Qt's raster engine splits every fill of more than 96 rows, however
    // narrow, over the global thread pool and waits for it: for the scroll
    // bar's gradients, the first of them starting eight threads, the hand-off
    // costs several times the filling. One thread of the pool does them all.
    QThreadPool::globalInstance()->setMaxThreadCount(1);

    // The window is designed in MS Sans Serif. Where it is missing, the first
    // installed of the fonts of similar width with Cyrillic letters stands in,
    // so that every text keeps to its control; the pixel height comes from
    // the design either way. It is chosen here once: a family that is not
    // installed costs each font lookup a search through every installed font.
    const QString designed = QStringLiteral("MS Sans Serif");
    const QStringList installed = QFontDatabase::families(QFontDatabase::Cyrillic);
    const auto isInstalled = [&installed](const QString &family) {
        return installed.contains(family, Qt::CaseInsensitive);
    };
    if (!isInstalled(designed)) {
        for (const QString &family : {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                      QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"),
                                      QStringLiteral("DejaVu Sans")}) {
            if (isInstalled(family)) {
                QFont::insertSubstitution(designed, family);
                break;
            }
        }
    }
}

QString Application::titleFromExecutable(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0)
        name.truncate(dot);
    return name.left(1) + name.mid(1).toLower();
}

QString Application::boxText(QString message)
{
    // Appended in place: the message may be millions of characters long.
    if (!message.isEmpty() && message.back() > u'.')
        message += u'.';
    return message;
}

void Application::preferX11UnderWayland()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    const bool wayland =
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (wayland && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

void Application::runHandler(const std::function<void()> &handler) noexcept
{
    QString message;
    qsizetype typedStart = -1;
    qsizetype typedLength = 0;
    try {
        handler();
        return;
    } catch (const fretcalc::EConvertError &error) {
        // Every byte of the text as typed, NUL bytes included; the error
        // says which part of its message that text is. The parts are
        // counted in UTF-16 apart, the words round the text (short) decoded
        // again, the text (of any length) not.
        const std::string_view all = error.message();
        const std::size_t textEnd = fretcalc::EConvertError::kTextAt + error.text().size();
        message = QString::fromUtf8(all.data(), qsizetype(all.size()));
        typedStart = QString::fromUtf8(all.data(), qsizetype(fretcalc::EConvertError::kTextAt)).size();
        typedLength = message.size() - typedStart -
                      QString::fromUtf8(all.data() + textEnd, qsizetype(all.size() - textEnd)).size();
    } catch (const fretcalc::Exception &error) {
        message = QString::fromStdString(error.message());
    } catch (const std::exception &error) {
        message = QString::fromLocal8Bit(error.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    if (auto *application = qobject_cast<Application *>(QCoreApplication::instance()))
        application->showError(std::move(message), typedStart, typedLength);
}

void Application::showError(QString message, qsizetype typedStart, qsizetype typedLength)
{
    // Afterwards the window and the control that had the focus are active
    // again, whatever the window manager makes of the box going away.
    const QPointer<QWidget> window = activeWindow();
    const QPointer<QWidget> focus = focusWidget();
    ErrorBox box(title_, boxText(std::move(message)), window, typedStart, typedLength);
    box.exec();
    if (window)
        window->activateWindow();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}
