#pragma once

#include <QIcon>
#include <QList>
#include <QString>

// An icon drawn in PNG files of the given square sizes (`pattern` holds
// "%1" for the size, as in ":/icons/close-%1.png"; resources only). A file
// is read only when a pixmap of its size is first asked for, and read as PNG
// by libpng itself: QIcon::addFile would read every file at once, and Qt's
// image reader looks through every image format plugin installed (GIF, ICO,
// JPEG) before it reads a PNG.
QIcon pngIcon(const QString &pattern, const QList<int> &sizes);
