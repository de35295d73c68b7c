// The window at the device pixel ratio given by QT_SCALE_FACTOR (the test is
// registered at 1, 1.5 and 2, with Liberation Sans and with DejaVu Sans
// alone): the designed layout in logical pixels, no control over another,
// every text within its control, sharp icons.

#include "application.h"
#include "designed_layout.h"
#include "edit_box.h"
#include "tform1.h"

#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <climits>
#include <cmath>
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
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QCOMPARE(form_->devicePixelRatioF(), ratio_);
}

QList<QWidget *> HighDpiTest::controls() const
{
    QList<QWidget *> found;
    for (const fretboard::testing::DesignedControl &c : fretboard::testing::kDesignedControls)
        found << form_->findChild<QWidget *>(QString::fromLatin1(c.name));
    return found;
}

void HighDpiTest::layoutInLogicalPixels()
{
    const QList<QWidget *> widgets = controls();
    for (int i = 0; i < widgets.size(); ++i)
        QCOMPARE(widgets[i]->geometry(), fretboard::testing::kDesignedControls[i].geometry);
    QCOMPARE(form_->frameGeometry().size(), fretboard::testing::kDesignedFrame.size());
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
    // Each registration names the one set of fonts it runs with.
    const QString expected = qEnvironmentVariable("FRETBOARD_EXPECTED_FONT");
    QVERIFY2(!expected.isEmpty(), "FRETBOARD_EXPECTED_FONT names the family the window must find");
    QList<QWidget *> widgets = controls();
    widgets << form_->findChild<QTableWidget *>(QStringLiteral("StringGrid1"))->horizontalHeader();
    for (QWidget *widget : widgets) {
        const QString family = QFontInfo(widget->font()).family();
        // A control whose font names a family that is not installed makes
        // every lookup of it search through all the machine's fonts first.
        QVERIFY2(widget->font().family().compare(family, Qt::CaseInsensitive) == 0,
                 qPrintable(widget->objectName() + ": " + widget->font().family() + " for " + family));
        QCOMPARE(family, expected);
    }
}

namespace {

// The text's ink: the pixels that change when only the text colour changes.
QImage inkOf(const QImage &a, const QImage &b)
{
    QImage ink(a.size(), QImage::Format_Mono);
    ink.fill(0);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                ink.setPixel(x, y, 1);
        }
    }
    return ink;
}

// The bounding box of the ink within the device pixels from `from` to `to`
// (x), in logical pixels at the ratio, rounded outwards; empty if none.
QRect inkBox(const QImage &ink, qreal ratio, int from = 0, int to = INT_MAX)
{
    int left = ink.width(), top = ink.height(), right = -1, bottom = -1;
    for (int y = 0; y < ink.height(); ++y) {
        for (int x = std::max(from, 0); x < std::min(to, ink.width()); ++x) {
            if (ink.pixelIndex(x, y) != 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return {};
    return QRect(QPoint(int(std::floor(left / ratio)), int(std::floor(top / ratio))),
                 QPoint(int(std::ceil((right + 1) / ratio)) - 1, int(std::ceil((bottom + 1) / ratio)) - 1));
}

QImage drawnIn(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, colour);
    widget->setPalette(palette);
    return widget->grab().toImage();
}

// The width of the text's ink drawn alone, with room to spare, in the same
// font at the same ratio: what the control must show of it, uncut.
int wholeInkWidth(const QString &text, const QFont &font, qreal ratio)
{
    const auto draw = [&](const QColor &colour) {
        QImage canvas(QSize(1200, 200) * ratio, QImage::Format_RGB32);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QPoint(20, 100), text);
        return canvas;
    };
    return inkBox(inkOf(draw(Qt::black), draw(Qt::red)), ratio).width();
}

} // namespace

void HighDpiTest::textsFitTheirControls()
{
    // As the user sees it: each text drawn in a colour of its own, its ink
    // found in the control's picture, within the room the control gives it
    // and as wide as the text drawn alone (not cut).
    auto *grid = form_->findChild<QTableWidget *>(QStringLiteral("StringGrid1"));
    QHeaderView *header = grid->horizontalHeader();
    struct Place {
        QWidget *widget;
        QString text;
        QRect room; // in the widget's coordinates
    };
    QList<Place> places;
    for (auto *label : form_->findChildren<QLabel *>())
        places.append({label, label->text(), label->contentsRect()});
    for (auto *edit : form_->findChildren<EditBox *>()) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        places.append({edit, edit->text(), edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit)});
    }
    for (auto *button : form_->findChildren<QPushButton *>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        places.append({button, QString(button->text()).remove(u'&'),
                       button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button)});
    }
    for (int column = 0; column < grid->columnCount(); ++column) {
        // A section from its left edge to the grid line at its right.
        const int x = header->sectionViewportPosition(column);
        places.append({header, grid->horizontalHeaderItem(column)->text(),
                       QRect(x, 0, header->sectionSize(column) - 1, header->height() - 1)});
    }

    for (const Place &place : places) {
        // Drawn twice, in two text colours: the pixels that differ are the
        // text's, and the icon, frame and face drop out.
        const QPalette before = place.widget->palette();
        const QImage ink = inkOf(drawnIn(place.widget, Qt::black), drawnIn(place.widget, Qt::red));
        place.widget->setPalette(before);
        // The header's picture holds both sections: only the ink in this
        // section's columns counts.
        const QRect box = place.widget == header
                              ? inkBox(ink, ratio_, qFloor(place.room.left() * ratio_), qCeil((place.room.right() + 2) * ratio_))
                              : inkBox(ink, ratio_);
        const auto rect = [](const QRect &r) { return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
        const QFont font = place.widget == header ? header->font() : place.widget->font();
        const int whole = wholeInkWidth(place.text, font, ratio_);
        const QString where = place.widget->objectName() + " \"" + place.text + "\": ink " + rect(box) + " in " +
                              rect(place.room) + ", " + QString::number(whole) + " wide alone";
        QVERIFY2(!box.isEmpty(), qPrintable(where));
        QVERIFY2(place.room.contains(box), qPrintable(where));
        QVERIFY2(qAbs(box.width() - whole) <= 1, qPrintable(where));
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
