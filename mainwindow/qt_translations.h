#pragma once

class QGuiApplication;

// Qt's own texts in the user's language: the edit boxes' context menu, the
// scroll bars' menu, the standard buttons of Qt's dialogs. They come from the
// catalogue that Qt installs for that language (qtbase_ru.qm for Russian);
// without one, Qt's English texts stay. The program's own texts are not
// translated, so they stay as they are whatever the language, and so does
// the window's left-to-right layout, also where the language is written
// right to left.
void installQtTranslations(QGuiApplication &application);
