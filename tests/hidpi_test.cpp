// The window at the device pixel ratio given by QT_SCALE_FACTOR (the test is
// registered at 1, 1.5 and 2, with the machine's fonts and with DejaVu Sans
// alone): the designed layout in logical pixels, no control over another,
// every text within its control, sharp icons.

#include "application.h"
#include "tform1.h"

#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTest>

#include <memory>
#include <set>

class HighDpiTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void layoutInLogicalPixels();
    void noControlOverlapsAnother();
    void fontsInUse();
    void textsFitTheirControls();
    void iconsAreSharp();
    void rendersAtTheRatio();

private:
    QList<QWidget *> controls() const;
    std::unique_ptr<TForm1> form_;
    qreal ratio_ = 1;
};

void HighDpiTest::initTestCase()
{
    ratio_ = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QCOMPARE(form_->devicePixelRatioF(), ratio_);
}

QList<QWidget *> HighDpiTest::controls() const
{
    QList<QWidget *> found;
    for (const char *name : {"Label1", "Edit1", "Label2", "Edit2", "Button1", "BitBtn1", "StringGrid1"})
        found << form_->findChild<QWidget *>(QString::fromLatin1(name));
    return found;
}

void HighDpiTest::layoutInLogicalPixels()
{
    const QRect designed[] = {{408, 32, 81, 13},  {520, 32, 33, 21},  {408, 64, 97, 13}, {521, 64, 32, 21},
                              {432, 104, 75, 25}, {520, 104, 75, 25}, {8, 22, 375, 29}};
    const QList<QWidget *> widgets = controls();
    for (int i = 0; i < widgets.size(); ++i)
        QCOMPARE(widgets[i]->geometry(), designed[i]);
    QCOMPARE(form_->frameGeometry().size(), QSize(669, 199));
    auto *grid = form_->findChild<QTableWidget *>(QStringLiteral("StringGrid1"));
    QCOMPARE(grid->columnWidth(0), 65);
    QCOMPARE(grid->rowHeight(0), 25);
    QCOMPARE(grid->font().pixelSize(), 16);
}

void HighDpiTest::noControlOverlapsAnother()
{
    const QList<QWidget *> widgets = controls();
    for (int i = 0; i < widgets.size(); ++i) {
        for (int j = i + 1; j < widgets.size(); ++j) {
            QVERIFY2(!widgets[i]->geometry().intersects(widgets[j]->geometry()),
                     qPrintable(widgets[i]->objectName() + " and " + widgets[j]->objectName()));
        }
    }
}

void HighDpiTest::fontsInUse()
{
    // Where the test is run with a given set of fonts, it is those that it
    // tests; else the fonts are whatever the machine has.
    const QString expected = qEnvironmentVariable("FRETBOARD_EXPECTED_FONT");
    QList<QWidget *> widgets = controls();
    widgets << form_->findChild<QTableWidget *>(QStringLiteral("StringGrid1"))->horizontalHeader();
    for (QWidget *widget : widgets) {
        const QString family = QFontInfo(widget->font()).family();
        // A control whose font names a family that is not installed makes
        // every lookup of it search through all the machine's fonts first.
        QVERIFY2(widget->font().family().compare(family, Qt::CaseInsensitive) == 0,
                 qPrintable(widget->objectName() + ": " + widget->font().family() + " for " + family));
        if (expected.isEmpty())
            qInfo("%s: %s", qPrintable(widget->objectName()), qPrintable(family));
        else
            QCOMPARE(family, expected);
    }
}

void HighDpiTest::textsFitTheirControls()
{
    for (auto *label : form_->findChildren<QLabel *>()) {
        const QFontMetrics metrics = label->fontMetrics();
        QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width(), qPrintable(label->text()));
        QVERIFY2(metrics.height() <= label->contentsRect().height(), qPrintable(label->text()));
    }
    for (auto *edit : form_->findChildren<QLineEdit *>()) {
        const QFontMetrics metrics = edit->fontMetrics();
        // The frame and the text margins of the style take their share.
        QVERIFY2(metrics.horizontalAdvance(edit->text()) + 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4 <=
                     edit->width(),
                 qPrintable(edit->text()));
        QVERIFY2(metrics.height() <= edit->contentsRect().height(), qPrintable(edit->text()));
    }
    for (auto *button : form_->findChildren<QPushButton *>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QString shown = QString(button->text()).remove(u'&');
        const int iconWidth = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        QVERIFY2(button->fontMetrics().horizontalAdvance(shown) + iconWidth <= contents.width(), qPrintable(shown));
        QVERIFY2(button->fontMetrics().height() <= contents.height(), qPrintable(shown));
    }
    auto *grid = form_->findChild<QTableWidget *>(QStringLiteral("StringGrid1"));
    const QFontMetrics metrics(grid->horizontalHeader()->font());
    for (int column = 0; column < grid->columnCount(); ++column) {
        const QString text = grid->horizontalHeaderItem(column)->text();
        // 2 pixels in, and the grid line at the right edge of the cell.
        QVERIFY2(2 + metrics.horizontalAdvance(text) <= grid->columnWidth(column) - 1, qPrintable(text));
        QVERIFY2(2 + metrics.height() <= grid->horizontalHeader()->height() - 1, qPrintable(text));
    }
}

void HighDpiTest::iconsAreSharp()
{
    // Each icon has an image drawn for at least the device pixels it covers,
    // so that nothing is scaled up.
    const QIcon appIcon = QApplication::windowIcon();
    for (const int logical : {16, 32, 48, 64}) {
        const QPixmap pixmap = appIcon.pixmap(QSize(logical, logical), ratio_);
        QCOMPARE(pixmap.width(), qRound(logical * ratio_));
    }
    auto *close = form_->findChild<QPushButton *>(QStringLiteral("BitBtn1"));
    const QPixmap glyph = close->icon().pixmap(close->iconSize(), ratio_);
    QCOMPARE(glyph.width(), qRound(close->iconSize().width() * ratio_));
}

void HighDpiTest::rendersAtTheRatio()
{
    const QPixmap shot = form_->grab();
    QCOMPARE(shot.devicePixelRatio(), ratio_);
    QCOMPARE(shot.size(), (QSizeF(form_->size()) * ratio_).toSize());
    const QImage image = shot.toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    }
    QVERIFY2(colours.size() > 10, "the window is drawn");
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    HighDpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "hidpi_test.moc"
