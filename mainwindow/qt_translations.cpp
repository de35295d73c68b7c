#include "qt_translations.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void installQtTranslations(QGuiApplication &application)
{
    // QLocale() is the user's locale here; its languages follow LANGUAGE,
    // LC_ALL, LC_MESSAGES and LANG, in that order.
    auto *translator = new QTranslator(&application);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    // A catalogue for Hebrew, Arabic or Persian would turn every widget
    // right to left (Qt reads the direction from the catalogue while the
    // direction is left to Qt): the grid's leading spaces and the glyph left
    // of "&Close" belong to a window designed left to right.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}
