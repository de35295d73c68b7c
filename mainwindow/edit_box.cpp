#include "edit_box.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimerEvent>

namespace {

// Characters laid out either side of the cursor: more than a box of any
// width shows, few enough to lay out in well under a millisecond.
constexpr qsizetype kWindowSpan = 1024;
// At most this far a window's edge moves to keep a character whole.
constexpr qsizetype kMostMarks = 64;

bool continuesCharacter(QChar c)
{
    return c.isLowSurrogate() || c.category() == QChar::Mark_NonSpacing ||
           c.category() == QChar::Mark_SpacingCombining || c.category() == QChar::Mark_Enclosing;
}

bool inWord(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c.category() == QChar::Punctuation_Connector;
}

} // namespace

struct EditBox::Shown {
    QTextLayout layout;
    qsizetype start = 0; // the window's first character in the text
    qsizetype end = 0;   // one past its last
    qreal scroll = 0;    // the window's x at the box's left edge
    bool reachesEnd = false;
};

EditBox::EditBox(QWidget *parent) : QLineEdit(parent)
{
    // QLineEdit's own blink asks for the cursor's place in the whole text
    // (a scan of all of it for its direction) twice a second; past the
    // limit that blink is this box's, and Qt's is held back.
    for (QObject *child : children()) {
        if (child->inherits("QWidgetLineControl")) {
            lineControl_ = child;
            child->installEventFilter(this);
        }
    }
    connect(this, &QLineEdit::cursorPositionChanged, this, &EditBox::restartBlink);
    connect(this, &QLineEdit::textChanged, this, &EditBox::restartBlink);
    connect(this, &QLineEdit::selectionChanged, this, &EditBox::restartBlink);
}

EditBox::~EditBox() = default;

QString EditBox::fullText() const
{
    return text();
}

bool EditBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineControl_ && event->type() == QEvent::Timer && drawsWindow())
        return true;
    return QLineEdit::eventFilter(watched, event);
}

QRect EditBox::lineRect() const
{
    // Where QLineEdit puts its line of text: inside the style's contents
    // rectangle and the text margins, 2 pixels in, centred vertically.
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents =
        style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    const QFontMetrics metrics = fontMetrics();
    return QRect(contents.x() + 2, contents.y() + (contents.height() - metrics.height() + 1) / 2, contents.width() - 4,
                 metrics.height());
}

void EditBox::layOutWindow()
{
    const QString all = text();
    const qsizetype size = all.size();
    const qsizetype cursor = cursorPosition();
    auto window = std::make_unique<Shown>();
    window->start = qMax<qsizetype>(0, cursor - kWindowSpan);
    for (qsizetype i = 0; i < kMostMarks && window->start > 0 && continuesCharacter(all.at(window->start)); ++i)
        --window->start;
    window->end = qMin(size, cursor + kWindowSpan);
    for (qsizetype i = 0; i < kMostMarks && window->end < size && continuesCharacter(all.at(window->end)); ++i)
        ++window->end;
    window->reachesEnd = window->end == size;

    QTextOption option;
    option.setTextDirection(layoutDirection());
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    window->layout.setText(all.sliced(window->start, window->end - window->start));
    window->layout.setFont(font());
    window->layout.setTextOption(option);
    window->layout.setCacheEnabled(true);
    window->layout.beginLayout();
    const QTextLine line = window->layout.createLine();
    window->layout.endLayout();

    // QLineEdit's horizontal scroll, in pixels from the window's start: the
    // old place, moved only as far as the cursor needs, and no empty room
    // right of the text's end.
    const auto x = [&](qsizetype position) { return line.cursorToX(int(position - window->start)); };
    qreal scroll = 0;
    if (firstShown_ < window->start)
        scroll = -1e9; // the cursor went far right: it is past the right edge
    else if (firstShown_ > window->end)
        scroll = 1e9; // and far left
    else
        scroll = x(firstShown_) + firstOffset_;
    const int width = lineRect().width();
    const int cursorX = qRound(x(cursor));
    const int used = qRound(line.naturalTextWidth()) + 1;
    if (cursorX - scroll >= width)
        scroll = cursorX - width + 1;
    else if (cursorX - scroll < 0)
        scroll = cursorX;
    else if (window->reachesEnd && used - scroll < width)
        scroll = used - width + 1;
    if (window->start == 0)
        scroll = qMax<qreal>(0, scroll);
    window->scroll = scroll;
    firstShown_ = window->start + line.xToCursor(scroll, QTextLine::CursorOnCharacter);
    firstOffset_ = scroll - x(firstShown_);
    shown_ = std::move(window);
}

void EditBox::paintEvent(QPaintEvent *event)
{
    if (!drawsWindow()) {
        shown_.reset();
        QLineEdit::paintEvent(event);
        return;
    }
    layOutWindow();

    QPainter painter(this);
    const QPalette palette = this->palette();
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    const QRect contents =
        style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    painter.setClipRect(contents);

    const QRect line = lineRect();
    const QTextLine textLine = shown_->layout.lineAt(0);
    const QPointF topLeft(line.x() - shown_->scroll, line.y() - (textLine.ascent() - fontMetrics().ascent()));
    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        const qsizetype from = qMax<qsizetype>(selectionStart(), shown_->start);
        const qsizetype to = qMin<qsizetype>(selectionEnd(), shown_->end);
        if (from < to) {
            QTextLayout::FormatRange selected;
            selected.start = int(from - shown_->start);
            selected.length = int(to - from);
            selected.format.setBackground(palette.brush(QPalette::Highlight));
            selected.format.setForeground(palette.brush(QPalette::HighlightedText));
            selections << selected;
        }
    }
    painter.setPen(palette.text().color());
    shown_->layout.draw(&painter, topLeft, selections, contents);

    const bool cursorShown =
        hasFocus() && !isReadOnly() &&
        (!hasSelectedText() || style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &panel, this));
    if (cursorShown && blinkOn_)
        shown_->layout.drawCursor(&painter, topLeft, int(cursorPosition() - shown_->start),
                                  style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel));
}

bool EditBox::mapsOntoWindow() const
{
    // The window last painted, if the text still holds it: the mouse goes
    // where the user saw the characters.
    return drawsWindow() && shown_ && shown_->end <= text().size();
}

qsizetype EditBox::positionAt(qreal x) const
{
    const QTextLine line = shown_->layout.lineAt(0);
    return shown_->start + line.xToCursor(x - lineRect().x() + shown_->scroll, QTextLine::CursorBetweenCharacters);
}

void EditBox::selectTo(qsizetype position)
{
    if (position == dragAnchor_)
        setCursorPosition(int(position));
    else
        setSelection(int(dragAnchor_), int(position - dragAnchor_));
}

void EditBox::mousePressEvent(QMouseEvent *event)
{
    if (!mapsOntoWindow()) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const qsizetype position = positionAt(event->position().x());
    if (event->modifiers() & Qt::ShiftModifier) {
        // From the end of the selection that the cursor is not at.
        dragAnchor_ = !hasSelectedText()                     ? cursorPosition()
                      : cursorPosition() == selectionStart() ? selectionEnd()
                                                             : selectionStart();
        selectTo(position);
    } else {
        dragAnchor_ = position;
        setCursorPosition(int(position));
    }
}

void EditBox::mouseMoveEvent(QMouseEvent *event)
{
    if (!mapsOntoWindow()) {
        QLineEdit::mouseMoveEvent(event);
        return;
    }
    event->accept();
    if ((event->buttons() & Qt::LeftButton) && dragAnchor_ >= 0)
        selectTo(positionAt(event->position().x()));
}

void EditBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (!mapsOntoWindow()) {
        QLineEdit::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::LeftButton) {
        dragAnchor_ = -1;
        if (hasSelectedText() && echoMode() == Normal && clipboard->supportsSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
    } else if (event->button() == Qt::MiddleButton && !isReadOnly() && clipboard->supportsSelection() &&
               rect().contains(event->position().toPoint())) {
        setCursorPosition(int(positionAt(event->position().x())));
        insert(clipboard->text(QClipboard::Selection));
    }
}

void EditBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!mapsOntoWindow()) {
        QLineEdit::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer, as QLineEdit selects it; one that runs
    // past the laid-out window is followed through the text.
    const QString all = text();
    const qsizetype position = positionAt(event->position().x());
    const int local = int(qMin(position + 1, shown_->end) - shown_->start);
    qsizetype start = shown_->start + shown_->layout.previousCursorPosition(local, QTextLayout::SkipWords);
    qsizetype end =
        shown_->start + shown_->layout.nextCursorPosition(int(start - shown_->start), QTextLayout::SkipWords);
    if (start == shown_->start)
        while (start > 0 && inWord(all.at(start - 1)))
            --start;
    if (end == shown_->end)
        while (end < all.size() && inWord(all.at(end)))
            ++end;
    while (end > position && end > start && all.at(end - 1).isSpace())
        --end;
    dragAnchor_ = -1;
    setSelection(int(start), int(end - start));
}

void EditBox::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    restartBlink();
}

void EditBox::focusOutEvent(QFocusEvent *event)
{
    blink_.stop();
    QLineEdit::focusOutEvent(event);
}

void EditBox::restartBlink()
{
    // Shown at once after every change, as QLineEdit shows its cursor;
    // blinking only while this box draws the text.
    blinkOn_ = true;
    const int flashTime = QApplication::cursorFlashTime();
    if (hasFocus() && flashTime >= 2 && drawsWindow())
        blink_.start(flashTime / 2, this);
    else
        blink_.stop();
    if (drawsWindow())
        update();
}

void EditBox::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != blink_.timerId()) {
        QLineEdit::timerEvent(event);
        return;
    }
    if (!drawsWindow()) {
        blink_.stop();
        return;
    }
    blinkOn_ = !blinkOn_;
    update();
}
