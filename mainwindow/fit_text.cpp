#include "fit_text.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// Below this the letters would be too narrow to read; a text that needs more
// stays too wide, which the window tests report.
constexpr int kNarrowestStretch = 70;

int textWidth(const QFont &font, const QString &text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

QFont fittedFont(QFont font, const QString &text, int room)
{
    const int width = textWidth(font, text);
    if (width <= room || width == 0)
        return font;
    // The advance shrinks about in proportion to the stretch; rounding in the
    // glyphs' advances can leave a pixel over, so step on from the estimate.
    for (int stretch = qMin(99, 100 * room / width); stretch >= kNarrowestStretch; --stretch) {
        font.setStretch(stretch);
        if (textWidth(font, text) <= room)
            break;
    }
    return font;
}

void fitButton(QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    if (!button->icon().isNull())
        room -= button->iconSize().width() + 4; // the style's gap between glyph and text
    // The access key's ampersand is not drawn.
    const QString shown = QString(button->text()).remove(u'&');
    const QFont font = fittedFont(button->font(), shown, room);
    if (font != button->font())
        button->setFont(font);
}

void fitHeader(QHeaderView *header)
{
    // A section's text starts 2 pixels in and ends before its grid line.
    QFont font = header->font();
    for (int section = 0; section < header->count(); ++section) {
        const QString text = header->model()->headerData(section, header->orientation()).toString();
        font = fittedFont(font, text, header->sectionSize(section) - 2 - 1);
    }
    if (font != header->font())
        header->setFont(font);
}

} // namespace

void fitTextsToControls(QWidget *window)
{
    for (QLabel *label : window->findChildren<QLabel *>()) {
        const QFont font = fittedFont(label->font(), label->text(), label->contentsRect().width());
        if (font != label->font())
            label->setFont(font);
    }
    for (QPushButton *button : window->findChildren<QPushButton *>())
        fitButton(button);
    for (QHeaderView *header : window->findChildren<QHeaderView *>()) {
        if (!header->isHidden())
            fitHeader(header);
    }
}
