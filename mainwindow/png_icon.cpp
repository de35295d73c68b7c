#include "png_icon.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {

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
            QImageReader reader(pattern_.arg(size), "png");
            reader.setAutoDetectImageFormat(false);
            const QImage image = reader.read();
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
