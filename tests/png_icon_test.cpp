// The icons the program reads itself: every drawing, pixel for pixel, as
// Qt's own PNG reader reads the file, and nothing for a file that is not
// there.

#include "png_icon.h"

#include <QImage>
#include <QPixmap>
#include <QTest>

class PngIconTest : public QObject {
    Q_OBJECT

private slots:
    void drawingsAreTheFiles_data();
    void drawingsAreTheFiles();
    void missingFileDrawsNothing();
};

void PngIconTest::drawingsAreTheFiles_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("size");
    for (const int size : {16, 22, 24, 32, 48, 64, 128})
        QTest::addRow("fretboard-%d", size) << QStringLiteral(":/icons/fretboard-%1.png") << size;
    for (const int size : {16, 24, 32})
        QTest::addRow("close-%d", size) << QStringLiteral(":/icons/close-%1.png") << size;
}

void PngIconTest::drawingsAreTheFiles()
{
    QFETCH(QString, pattern);
    QFETCH(int, size);
    const QImage file = QImage(pattern.arg(size)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY(!file.isNull());
    // The icon knows every size, so that it reads each file for its own.
    const QIcon icon = pngIcon(pattern, {16, 22, 24, 32, 48, 64, 128});
    const QImage drawn = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(drawn.size(), file.size());
    for (int y = 0; y < file.height(); ++y) {
        for (int x = 0; x < file.width(); ++x) {
            if (drawn.pixel(x, y) != file.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 instead of %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(drawn.pixel(x, y), 8, 16, QChar(u'0'))
                                     .arg(file.pixel(x, y), 8, 16, QChar(u'0'))));
        }
    }
}

void PngIconTest::missingFileDrawsNothing()
{
    const QIcon icon = pngIcon(QStringLiteral(":/icons/none-%1.png"), {16});
    QVERIFY(!icon.isNull());
    QVERIFY(icon.pixmap(QSize(16, 16)).isNull());
}

QTEST_MAIN(PngIconTest)
#include "png_icon_test.moc"
