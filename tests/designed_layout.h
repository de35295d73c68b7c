#pragma once

// The window's controls as the designer placed them, in logical pixels of the
// client area, for the tests that check the layout at any device pixel ratio.

#include <QRect>

namespace fretboard::testing {

struct DesignedControl {
    const char *name;
    const char *className;
    QRect geometry;
    const char *text; // UTF-8, as the control shows it before any calculation
};

inline constexpr DesignedControl kDesignedControls[] = {
    {"Label1", "QLabel", {408, 32, 81, 13}, "Длина мензуры"},
    {"Edit1", "EditBox", {520, 32, 33, 21}, "648"},
    {"Label2", "QLabel", {408, 64, 97, 13}, "количество ладов"},
    {"Edit2", "EditBox", {521, 64, 32, 21}, "24"},
    {"Button1", "QPushButton", {432, 104, 75, 25}, "Рассчитать"},
    {"BitBtn1", "QPushButton", {520, 104, 75, 25}, "&Close"},
    {"StringGrid1", "StringGrid", {8, 22, 375, 29}, ""},
};

// The outer frame, title bar and borders included, where the window starts.
inline constexpr QRect kDesignedFrame{192, 114, 669, 199};

} // namespace fretboard::testing
