#pragma once

#include <QIcon>
#include <QList>
#include <QString>

// An icon drawn in PNG files of the given square sizes (`pattern` holds
// "%1" for the size, as in ":/icons/close-%1.png"). A file is read only when
// a pixmap of its size is first asked for, and read as PNG: QIcon::addFile
// would read every file at once and, to learn each one's format, load every
// image format plugin Qt has (GIF, ICO, JPEG with its library).
QIcon pngIcon(const QString &pattern, const QList<int> &sizes);
