// Loaded into the installed program as a Qt generic plugin
// (QT_QPA_GENERIC_PLUGINS=fretboardprobe), so that the program is tested as
// installed, without a line of its own changed: once the window is shown, the
// probe writes how the window looks, presses Enter on the focused control,
// writes what the window then shows to the file named by FRETBOARD_PROBE_OUT,
// and closes the window.

#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QKeyEvent>
#include <QStyle>
#include <QTableWidget>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

namespace {

class Probe : public QObject {
public:
    Probe() { QTimer::singleShot(0, this, &Probe::poll); }

private:
    void poll()
    {
        QWidget *window = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("Form1") && widget->windowHandle() &&
                widget->windowHandle()->isExposed())
                window = widget;
        }
        if (!window || !QApplication::focusWidget()) {
            QTimer::singleShot(20, this, &Probe::poll);
            return;
        }

        QFile file(qEnvironmentVariable("FRETBOARD_PROBE_OUT"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            qFatal("probe: cannot write %s", qPrintable(file.fileName()));
        QTextStream out(&file);
        out << "title=" << window->windowHandle()->title() << '\n';
        out << "desktopFileName=" << QGuiApplication::desktopFileName() << '\n';
        out << "icon=" << (QApplication::windowIcon().isNull() ? "none" : "set") << '\n';
        out << "focus=" << QApplication::focusWidget()->objectName() << '\n';
        const QRect frame = window->frameGeometry();
        out << "frame=" << frame.x() << ',' << frame.y() << ',' << frame.width() << ',' << frame.height() << '\n';
        out << "direction=" << (QGuiApplication::layoutDirection() == Qt::RightToLeft ? "rtl" : "ltr") << '\n';
        out << "style=" << QApplication::style()->name() << '\n';
        out << "styleSheet=" << qApp->styleSheet() << '\n';

        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &release);

        auto *grid = window->findChild<QTableWidget *>(QStringLiteral("StringGrid1"));
        for (int row = 0; grid && row < grid->rowCount(); ++row)
            out << "row=" << grid->item(row, 0)->text() << '|' << grid->item(row, 1)->text() << '\n';
        out.flush();
        window->close();
    }
};

} // namespace

class FretboardProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe_plugin.json")

public:
    QObject *create(const QString &, const QString &) override { return new Probe; }
};

#include "probe_plugin.moc"
