#pragma once

#include <QString>

// A text as assistive tools are given it. Their strings travel over D-Bus,
// which ends a string at a NUL: a screen reader would read a message or a
// box only up to the first one typed, and never hear that the rest is
// missing. Each NUL goes as the symbol that stands for it (U+2400), one
// character for one, so that offsets into the text stay as they are.
inline QString readableByTools(QString text)
{
    text.replace(QChar(u'\0'), QChar(0x2400));
    return text;
}
