#include "png_icon.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QResource>

#include <png.h>

#include <algorithm>

namespace {

// Decoded with libpng, which Qt's own PNG reader uses too: QImageReader,
// even when told the format, first reads the metadata of every image format
// plugin installed (GIF, ICO, JPEG). Anything that is not a PNG the library
// reads whole gives a null image.
QImage readPng(const QString &path)
{
    const QByteArray data = QResource(path).uncompressedData();
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.constData(), static_cast<size_t>(data.size())))
        return {};
    // RGBA bytes, alpha not premultiplied, as the files hold them; QImage's
    // RGBA8888 is that byte order on any machine.
    png.format = PNG_FORMAT_RGBA;
    QImage image(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_RGBA8888);
    if (image.isNull() ||
        !png_image_finish_read(&png, nullptr, image.bits(), static_cast<png_int_32>(image.bytesPerLine()), nullptr)) {
        png_image_free(&png);
        return {};
    }
    return image;
}

class PngIconEngine : public QIconEngine {
public:
    PngIconEngine(const QString &pattern, QList<int> sizes) : pattern_(pattern), sizes_(std::move(sizes))
    {
        std::sort(sizes_.begin(), sizes_.end());
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device()->devicePixelRatio();
        QPixmap drawn = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return drawingFor(size).actualSize(size, mode, state);
    }

    // `size` in device pixels: the drawing for the smallest size that
    // covers it, else the largest, scaled down or up by Qt.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return drawingFor(size).pixmap(size, 1.0, mode, state);
    }

    // QIcon gives the size in device pixels already; it sets the ratio.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        return pixmap(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int size : sizes_)
            sizes << QSize(size, size);
        return sizes;
    }

    bool isNull() override { return sizes_.isEmpty(); }
    QString key() const override { return QStringLiteral("fretboard-png"); }
    QIconEngine *clone() const override { return new PngIconEngine(*this); }

private:
    // The drawings read so far, in Qt's own icon, which picks among them
    // and makes the disabled and selected looks.
    const QIcon &drawingFor(const QSize &wanted)
    {
        const int side = qMax(wanted.width(), wanted.height());
        const auto covering = std::find_if(sizes_.cbegin(), sizes_.cend(), [side](int size) { return size >= side; });
        const int size = covering != sizes_.cend() ? *covering : sizes_.isEmpty() ? 0 : sizes_.back();
        if (size > 0 && !read_.contains(size)) {
            read_ << size;
            const QImage image = readPng(pattern_.arg(size));
            if (!image.isNull())
                icon_.addPixmap(QPixmap::fromImage(image));
        }
        return icon_;
    }

    QString pattern_;
    QList<int> sizes_;
    QList<int> read_;
    QIcon icon_;
};

} // namespace

QIcon pngIcon(const QString &pattern, const QList<int> &sizes)
{
    return QIcon(new PngIconEngine(pattern, sizes));
}
