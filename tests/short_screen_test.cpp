// The window on a screen too short for it (registered for 1024 x 600, and for
// 1366 x 768 and 1280 x 1024 at QT_SCALE_FACTOR 2, as Qt's offscreen screen):
// it starts within the screen, where it fits at its designed place.

#include "application.h"
#include "designed_layout.h"
#include "tform1.h"

#include <QScreen>
#include <QTest>

#include <memory>

class ShortScreenTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithinTheScreen();

private:
    template <typename T>
    T *control(const char *name) const
    {
        T *widget = form_->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    std::unique_ptr<TForm1> form_;
};

namespace {

QString text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

void ShortScreenTest::init()
{
    form_ = std::make_unique<TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void ShortScreenTest::cleanup()
{
    form_.reset();
}

void ShortScreenTest::startsWithinTheScreen()
{
    // Each registration names where the window must start on its screen,
    // in logical pixels, the outer frame included.
    const QStringList start = qEnvironmentVariable("FRETBOARD_EXPECTED_START").split(u',');
    QVERIFY2(start.size() == 4, "FRETBOARD_EXPECTED_START is x,y,width,height");
    const QRect expected(start[0].toInt(), start[1].toInt(), start[2].toInt(), start[3].toInt());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(area.contains(expected), qPrintable(text(expected) + " in " + text(area)));
    QCOMPARE(form_->frameGeometry(), expected);
    // The controls keep their designed places; what the window cannot show
    // of them, it scrolls to.
    for (const fretboard::testing::DesignedControl &c : fretboard::testing::kDesignedControls)
        QCOMPARE(control<QWidget>(c.name)->geometry(), c.geometry);
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    ShortScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "short_screen_test.moc"
