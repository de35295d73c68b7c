#pragma once

class QWidget;

// Narrows the font of each label, push button and table header below
// `window` whose text is wider than the room its control gives it, keeping
// the pixel height: the window is laid out in pixels for MS Sans Serif, and
// where no font of its width is installed a wider one stands in (DejaVu Sans
// makes "Длина мензуры" 90 pixels wide for a label of 81). The font is
// stretched just enough; Qt picks a condensed face where there is one and
// scales the glyphs otherwise. Controls whose texts fit keep their fonts.
void fitTextsToControls(QWidget *window);
