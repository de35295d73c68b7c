#include "edit_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextBoundaryFinder>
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

// Undo keeps the text this history replaced, up to this many characters in
// all (twice as many bytes), or the last edit alone if it is longer: a few
// whole replacements of ten million.
constexpr qsizetype kHistoryChars = qsizetype(1) << 25;
// The characters a boundary is looked for in, either side of the cursor: a
// character of more code units than that is stepped through in parts.
constexpr qsizetype kLongestCharacter = 256;
constexpr qsizetype kBoundaryContext = 32;
// How much of the text round the cursor the input method is shown.
constexpr qsizetype kSurrounding = 512;

// QLineEdit lays out its text with control characters and line and
// paragraph separators turned into spaces; its character and word steps are
// those of that text.
QChar shownAs(QChar c)
{
    if ((c.unicode() < 0x20 && c.unicode() != 0x09) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
        return QChar(0x20);
    return c;
}

bool spaceAt(const QString &text, qsizetype i)
{
    return shownAs(text.at(i)).isSpace();
}

// The characters QTextLayout stops at between words besides spaces.
bool separatorAt(const QString &text, qsizetype i)
{
    switch (text.at(i).unicode()) {
    case '.': case ',': case '?': case '!': case '@': case '#': case '$': case ':': case ';': case '-':
    case '<': case '>': case '[': case ']': case '(': case ')': case '{': case '}': case '=': case '/':
    case '+': case '%': case '&': case '^': case '*': case '\'': case '"': case '`': case '~': case '|':
    case '\\':
        return true;
    default:
        return false;
    }
}

// QTextLayout's word steps, over the text from the cursor on: one pass over
// the word and the spaces after it, whatever their length.
qsizetype nextWord(const QString &text, qsizetype pos)
{
    const qsizetype size = text.size();
    if (pos < 0 || pos >= size)
        return pos;
    if (separatorAt(text, pos)) {
        ++pos;
        while (pos < size && separatorAt(text, pos))
            ++pos;
    } else {
        while (pos < size && !spaceAt(text, pos) && !separatorAt(text, pos))
            ++pos;
    }
    while (pos < size && spaceAt(text, pos))
        ++pos;
    return pos;
}

qsizetype previousWord(const QString &text, qsizetype pos)
{
    if (pos <= 0 || pos > text.size())
        return pos;
    while (pos > 0 && spaceAt(text, pos - 1))
        --pos;
    if (pos > 0 && separatorAt(text, pos - 1)) {
        while (pos > 0 && separatorAt(text, pos - 1))
            --pos;
    } else {
        while (pos > 0 && !spaceAt(text, pos - 1) && !separatorAt(text, pos - 1))
            --pos;
    }
    return pos;
}

// Character (grapheme) boundaries from a stretch of the text round the
// cursor, never all of it.
QTextBoundaryFinder finderOver(const QString &text, qsizetype from, qsizetype to)
{
    QString stretch = text.sliced(from, to - from);
    for (QChar &c : stretch)
        c = shownAs(c);
    return QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, stretch);
}

qsizetype nextCharacter(const QString &text, qsizetype pos)
{
    if (pos < 0 || pos >= text.size())
        return pos;
    const qsizetype from = qMax<qsizetype>(0, pos - kBoundaryContext);
    const qsizetype to = qMin(text.size(), pos + kLongestCharacter);
    QTextBoundaryFinder finder = finderOver(text, from, to);
    finder.setPosition(pos - from);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? to : from + next;
}

qsizetype previousCharacter(const QString &text, qsizetype pos)
{
    if (pos <= 0 || pos > text.size())
        return pos;
    const qsizetype from = qMax<qsizetype>(0, pos - kLongestCharacter);
    const qsizetype to = qMin(text.size(), pos + kBoundaryContext);
    QTextBoundaryFinder finder = finderOver(text, from, to);
    finder.setPosition(pos - from);
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? from : from + previous;
}

// The platform's key scheme, read from its key bindings as QLineEdit reads
// it from the theme: on Windows' a move right or left from a selection
// starts at the cursor, on the others it goes to the selection's end; on
// X11's Ctrl+Shift+Insert pastes the mouse selection.
bool windowsKeys()
{
    return QKeySequence::keyBindings(QKeySequence::Redo)
        .contains(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Backspace));
}

bool x11Keys()
{
    return QKeySequence::keyBindings(QKeySequence::Paste)
        .contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Insert));
}

// Which key events type text, as QLineEdit decides it.
bool typesText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    if (event->modifiers() == Qt::ControlModifier ||
        event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    if (c.isPrint())
        return true;
    if (c.category() == QChar::Other_PrivateUse)
        return true;
    return c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
}

QClipboard::Mode pasteMode(const QKeyEvent *event)
{
    return x11Keys() && event->modifiers() == (Qt::CTRL | Qt::SHIFT) && event->key() == Qt::Key_Insert
               ? QClipboard::Selection
               : QClipboard::Clipboard;
}

} // namespace

struct EditBox::Shown {
    QTextLayout layout;
    qsizetype start = 0; // the window's first character in the text
    qsizetype end = 0;   // one past its last
    qreal scroll = 0;    // the window's x at the box's left edge
    bool reachesEnd = false;
};

// What assistive tools read and change: the box's whole text, whoever
// keeps it, as Qt's own interface for an edit box shows QLineEdit's.
class EditBoxAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit EditBoxAccessible(EditBox *box) : QAccessibleWidget(box, QAccessible::EditableText)
    {
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    EditBox *box() const { return static_cast<EditBox *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        QString text;
        if (t == QAccessible::Value) {
            if (box()->echoMode() == QLineEdit::Normal)
                text = box()->fullText();
            else if (box()->echoMode() != QLineEdit::NoEcho)
                text = QString(box()->fullText().size(), u'*');
        }
        if (text.isEmpty())
            text = QAccessibleWidget::text(t);
        if (text.isEmpty() && t == QAccessible::Description)
            text = box()->placeholderText();
        return text;
    }

    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        box()->replaceForTools(0, box()->fullText().size(), text);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (box()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        if (box()->echoMode() != QLineEdit::Normal)
            state.passwordEdit = true;
        state.selectableText = true;
        return state;
    }

    // The text.
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        if (index == 0 && box()->selectionFrom() < box()->selectionTo()) {
            *start = int(box()->selectionFrom());
            *end = int(box()->selectionTo());
        }
    }
    int selectionCount() const override { return box()->selectionFrom() < box()->selectionTo() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            box()->selectForTools(box()->cursorAt(), box()->cursorAt());
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0)
            box()->selectForTools(start, end);
    }
    int cursorPosition() const override { return int(box()->cursorAt()); }
    void setCursorPosition(int position) override { box()->selectForTools(position, position); }
    QString text(int start, int end) const override
    {
        if (start > end || box()->echoMode() != QLineEdit::Normal)
            return {};
        return box()->fullText().mid(start, end - start);
    }
    int characterCount() const override { return int(box()->fullText().size()); }
    QRect characterRect(int offset) const override
    {
        EditBox *edit = box();
        const QString all = edit->fullText();
        if (offset < 0 || offset >= all.size())
            return {};
        const QString character = all.mid(offset, 1);
        const QFontMetrics metrics(edit->font());
        int width = metrics.horizontalAdvance(character);
        if (character == u'\t')
            width = qMax(width, metrics.horizontalAdvance(u' '));
        const QRect line = edit->lineRect();
        qreal x = 0;
        if (edit->mapsOntoWindow()) {
            const EditBox::Shown &shown = *edit->shown_;
            if (offset < shown.start || offset > shown.end)
                return {};
            x = line.x() + shown.layout.lineAt(0).cursorToX(int(offset - shown.start)) - shown.scroll;
        } else {
            // A short text QLineEdit lays out and scrolls: measured from
            // where it shows the cursor (5 pixels into its cursor rectangle).
            QTextLayout layout(all, edit->font());
            QTextOption option;
            option.setTextDirection(edit->layoutDirection());
            option.setFlags(QTextOption::IncludeTrailingSpaces);
            layout.setTextOption(option);
            layout.beginLayout();
            const QTextLine textLine = layout.createLine();
            layout.endLayout();
            x = edit->cursorRect().x() + 5 + textLine.cursorToX(offset) - textLine.cursorToX(edit->cursorPosition());
        }
        return QRect(edit->mapToGlobal(QPoint(qRound(x), line.y())), QSize(width, metrics.height()));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        EditBox *edit = box();
        const QPoint at = edit->mapFromGlobal(point);
        if (edit->mapsOntoWindow())
            return int(edit->positionAt(at.x()));
        return edit->cursorPositionAt(at);
    }
    void scrollToSubstring(int start, int) override { setCursorPosition(start); }
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return {};
    }

    // The edits.
    void deleteText(int start, int end) override { box()->replaceForTools(start, end, QString()); }
    void insertText(int offset, const QString &text) override { box()->replaceForTools(offset, offset, text); }
    void replaceText(int start, int end, const QString &text) override { box()->replaceForTools(start, end, text); }
};

namespace {

QAccessibleInterface *accessibleEditBox(const QString &className, QObject *object)
{
    if (className == QLatin1String("EditBox") && object && object->isWidgetType())
        return new EditBoxAccessible(static_cast<EditBox *>(object));
    return nullptr;
}

} // namespace

EditBox::EditBox(QWidget *parent) : QLineEdit(parent)
{
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleEditBox);
        return true;
    }();
    Q_UNUSED(accessible);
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
    // A move or another change parts QLineEdit's run of typing from what
    // follows (its key handler marks the run again after each key).
    const auto parted = [this] { qtTyping_ = false; };
    connect(this, &QLineEdit::textChanged, this, parted);
    connect(this, &QLineEdit::selectionChanged, this, parted);
    connect(this, &QLineEdit::cursorPositionChanged, this, parted);
    // A program that sets QLineEdit's text while this box keeps a long one
    // means the text it sets.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (long_ && !handing_) {
            long_.reset();
            preedit_.clear();
            clearHistory();
            update();
        }
    });
}

EditBox::~EditBox() = default;

QString EditBox::fullText() const
{
    return current();
}

qsizetype EditBox::fullCursor() const
{
    return cursorAt();
}

qsizetype EditBox::fullAnchor() const
{
    return anchorAt();
}

QString EditBox::current() const
{
    return long_ ? long_->text : text();
}

qsizetype EditBox::cursorAt() const
{
    return long_ ? long_->cursor : cursorPosition();
}

qsizetype EditBox::anchorAt() const
{
    if (long_)
        return long_->anchor;
    if (!hasSelectedText())
        return cursorPosition();
    return cursorPosition() == selectionStart() ? selectionEnd() : selectionStart();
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
    const QString all = current();
    const qsizetype size = all.size();
    const qsizetype cursor = cursorAt();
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
    if (!preedit_.isEmpty()) {
        // What the input method composes stands at the cursor, underlined
        // as QLineEdit shows it.
        window->layout.setPreeditArea(int(cursor - window->start), preedit_);
        QTextLayout::FormatRange composed;
        composed.start = int(cursor - window->start);
        composed.length = int(preedit_.size());
        composed.format.setFontUnderline(true);
        window->layout.setFormats({composed});
    }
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
    const bool anySelected = selectionFrom() < selectionTo();
    if (anySelected) {
        const qsizetype from = qMax<qsizetype>(selectionFrom(), shown_->start);
        const qsizetype to = qMin<qsizetype>(selectionTo(), shown_->end);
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
        (!anySelected || style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &panel, this));
    if (cursorShown && blinkOn_)
        shown_->layout.drawCursor(&painter, topLeft, int(cursorAt() - shown_->start + preedit_.size()),
                                  style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel));
}

bool EditBox::mapsOntoWindow()
{
    // The window last painted, if the text still holds it: the mouse goes
    // where the user saw the characters. While this box keeps the text
    // there always is one, laid out now if need be: QLineEdit would act on
    // its own short text.
    if (!drawsWindow())
        return false;
    if (shown_ && shown_->end <= current().size())
        return true;
    if (!long_)
        return false;
    layOutWindow();
    return true;
}

qsizetype EditBox::positionAt(qreal x) const
{
    const QTextLine line = shown_->layout.lineAt(0);
    return shown_->start + line.xToCursor(x - lineRect().x() + shown_->scroll, QTextLine::CursorBetweenCharacters);
}

void EditBox::selectTo(qsizetype position)
{
    change([&](State &state) {
        moveTo(state, dragAnchor_, false);
        moveTo(state, position, true);
    });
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
    if (tripleClick_.isActive() &&
        (event->position().toPoint() - tripleClickAt_).manhattanLength() < QApplication::startDragDistance()) {
        change([&](State &state) { selectAllOf(state); });
        dragAnchor_ = anchorAt();
        return;
    }
    const qsizetype position = positionAt(event->position().x());
    if (event->modifiers() & Qt::ShiftModifier) {
        // From the end of the selection that the cursor is not at.
        dragAnchor_ = anchorAt();
        selectTo(position);
    } else {
        dragAnchor_ = position;
        change([&](State &state) { moveTo(state, position, false); });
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
    QClipboard *clipboard = QGuiApplication::clipboard();
    const bool middlePaste = event->button() == Qt::MiddleButton && !isReadOnly() &&
                             clipboard->supportsSelection() && rect().contains(event->position().toPoint());
    if (!mapsOntoWindow()) {
        // QLineEdit pastes the selection where its press put the cursor;
        // a paste that makes the text long is this box's.
        if (middlePaste && outgrowsQt(clipboard->text(QClipboard::Selection).size())) {
            event->accept();
            const QString pasted = clipboard->text(QClipboard::Selection);
            takeFromQt();
            change([&](State &state) {
                moveTo(state, state.cursor, false);
                insertInto(state, pasted);
            });
            return;
        }
        QLineEdit::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (event->button() == Qt::LeftButton) {
        dragAnchor_ = -1;
        copyOf({current(), cursorAt(), anchorAt()}, QClipboard::Selection);
    } else if (middlePaste) {
        const qsizetype position = positionAt(event->position().x());
        const QString pasted = clipboard->text(QClipboard::Selection);
        change([&](State &state) {
            moveTo(state, position, false);
            insertInto(state, pasted);
        });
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
    const QString all = current();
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
    change([&](State &state) {
        moveTo(state, start, false);
        moveTo(state, end, true);
    });
    tripleClick_.start(QApplication::doubleClickInterval(), this);
    tripleClickAt_ = event->position().toPoint();
}

void EditBox::focusInEvent(QFocusEvent *event)
{
    {
        // What QLineEdit does to its own short text here (it may select
        // it all) is no news while this box keeps the text.
        const QSignalBlocker blocker(long_ ? this : nullptr);
        QLineEdit::focusInEvent(event);
    }
    // Entered with the keyboard, QLineEdit selects all its text unless a
    // part of it is selected; so does this box with the text it keeps.
    const Qt::FocusReason reason = event->reason();
    if (long_ && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                  reason == Qt::ShortcutFocusReason) &&
        long_->cursor == long_->anchor)
        change([&](State &state) { selectAllOf(state); });
    restartBlink();
}

void EditBox::focusOutEvent(QFocusEvent *event)
{
    blink_.stop();
    // As QLineEdit: the selection goes with the focus, unless to a popup
    // or another window.
    const Qt::FocusReason reason = event->reason();
    if (long_ && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        change([&](State &state) { state.anchor = state.cursor; });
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
    if (event->timerId() == tripleClick_.timerId()) {
        tripleClick_.stop();
        return;
    }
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

// The edits. Each changes the state as QLineEdit changes its own, and
// records what it replaced for undo, grouped as QLineEdit groups it.

template <typename Change> void EditBox::change(Change &&edit)
{
    const bool wasLong = long_.has_value();
    State scratch;
    if (!wasLong)
        scratch = {text(), cursorAt(), anchorAt()};
    State &state = wasLong ? *long_ : scratch;
    undoQtToo_ = false;
    const qsizetype oldCursor = state.cursor;
    const qsizetype oldFrom = qMin(state.cursor, state.anchor);
    const qsizetype oldTo = qMax(state.cursor, state.anchor);
    textChangedInEdit_ = false;
    edit(state);
    const bool changed = textChangedInEdit_;

    if (!wasLong && !changed) {
        // A move in a long text QLineEdit holds: cheap there, and its own
        // signals tell.
        if (state.cursor == state.anchor)
            setCursorPosition(int(state.cursor));
        else
            setSelection(int(state.anchor), int(state.cursor - state.anchor));
        return;
    }
    handing_ = true;
    // A text that got short again stays here while the edit that made it
    // short may go on (typing after a removed selection, a run of
    // Backspace): QLineEdit could not join it to the same undo step.
    const bool editGoesOn = wasLong && done_ > 0 && !history_[done_ - 1].closed && !separate_;
    if (state.text.size() > kWholeLayoutLimit || editGoesOn) {
        if (!wasLong)
            long_ = std::move(scratch);
    } else {
        // Short again: QLineEdit has it, in one step. Its history is gone
        // if its text was another; ours stays below whatever it does next.
        State done = std::move(state);
        long_.reset();
        preedit_.clear();
        const QSignalBlocker blocker(this);
        if (text() != done.text)
            setText(done.text);
        if (done.cursor == done.anchor)
            setCursorPosition(int(done.cursor));
        else
            setSelection(int(done.anchor), int(done.cursor - done.anchor));
        junction_ = done.text;
        if (undoQtToo_ && isUndoAvailable())
            QLineEdit::undo();
        undoQtToo_ = false;
    }
    const qsizetype newCursor = cursorAt();
    const qsizetype newFrom = selectionFrom();
    const qsizetype newTo = selectionTo();
    if (changed) {
        const QString now = current();
        emit textEdited(now);
        emit textChanged(now);
    }
    if ((oldFrom != oldTo || newFrom != newTo) && (oldFrom != newFrom || oldTo != newTo)) {
        emit selectionChanged();
        if (QAccessible::isActive()) {
            QAccessibleTextSelectionEvent event(this, int(newFrom), int(newTo));
            event.setCursorPosition(int(newCursor));
            QAccessible::updateAccessibility(&event);
        }
    }
    if (oldCursor != newCursor) {
        emit cursorPositionChanged(int(oldCursor), int(newCursor));
        if (QAccessible::isActive()) {
            QAccessibleTextCursorEvent event(this, int(newCursor));
            QAccessible::updateAccessibility(&event);
        }
    }
    handing_ = false;
    // The input method hears where the cursor went, as from QLineEdit.
    if (long_)
        updateMicroFocus();
    update();
}

void EditBox::tellTools(const Step &step)
{
    if (!QAccessible::isActive())
        return;
    if (!step.removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, int(step.at), step.removed);
        QAccessible::updateAccessibility(&event);
    }
    if (!step.inserted.isEmpty()) {
        QAccessibleTextInsertEvent event(this, int(step.at), step.inserted);
        QAccessible::updateAccessibility(&event);
    }
}

bool EditBox::outgrowsQt(qsizetype added) const
{
    if (long_)
        return false;
    const qsizetype size = text().size();
    return size > kWholeLayoutLimit || size - (selectionTo() - selectionFrom()) + added > kWholeLayoutLimit;
}

void EditBox::takeFromQt()
{
    if (long_)
        return;
    // Our history goes on from QLineEdit's only where its text is the one
    // ours ended on and it has none of its own on top.
    if (isUndoAvailable() || text() != junction_)
        clearHistory();
    long_ = State{text(), cursorAt(), anchorAt()};
}

bool EditBox::undoable() const
{
    if (isReadOnly() || done_ == 0)
        return false;
    return long_ || (!isUndoAvailable() && text() == junction_);
}

bool EditBox::redoable() const
{
    if (isReadOnly() || done_ >= qsizetype(history_.size()))
        return false;
    return long_ || (!isRedoAvailable() && text() == junction_);
}

bool EditBox::redoesAcrossJunction() const
{
    return !long_ && !isReadOnly() && done_ == 0 && !history_.empty() && history_.front().afterQt &&
           isRedoAvailable();
}

void EditBox::redoAcrossJunction()
{
    // QLineEdit's redo, and ours after it where it ends on the text ours
    // starts from: one run of typing, done again in one step.
    const QString junction = junction_;
    change([this](State &state) {
        {
            const QSignalBlocker blocker(this);
            QLineEdit::redo();
        }
        state = {text(), cursorAt(), anchorAt()};
        textChangedInEdit_ = true;
        if (text() == junction_ && !isRedoAvailable())
            redoOn(state);
    });
    if (!long_)
        junction_ = junction;
}

void EditBox::adoptQtRedo()
{
    // Undone from where QLineEdit's history meets ours, with nothing of
    // QLineEdit's own below: what QLineEdit could redo from here becomes
    // ours, one group a step, before QLineEdit's text is set to another and
    // its history goes. Each text is short: QLineEdit held it.
    const QSignalBlocker blocker(this);
    const State start{text(), cursorAt(), anchorAt()};
    std::vector<State> states;
    while (isRedoAvailable() && qsizetype(states.size()) <= kHistoryChars) {
        QLineEdit::redo();
        states.push_back({text(), 0, 0});
    }
    // Walked back with QLineEdit's undo: where it puts the cursor is
    // where ours goes back to.
    for (auto state = states.rbegin(); state != states.rend(); ++state) {
        QLineEdit::undo();
        if (std::next(state) != states.rend())
            *std::next(state) = {std::next(state)->text, cursorAt(), anchorAt()};
    }
    const bool back = text() == start.text;
    QLineEdit::setText(start.text);
    if (start.cursor == start.anchor)
        setCursorPosition(int(start.cursor));
    else
        setSelection(int(start.anchor), int(start.cursor - start.anchor));
    if (!back)
        return;
    while (qsizetype(history_.size()) > done_) {
        historyChars_ -= history_.back().chars;
        history_.pop_back();
    }
    const State *before = &start;
    for (const State &after : states) {
        qsizetype prefix = 0;
        const qsizetype shorter = qMin(before->text.size(), after.text.size());
        while (prefix < shorter && before->text.at(prefix) == after.text.at(prefix))
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < shorter - prefix &&
               before->text.at(before->text.size() - 1 - suffix) == after.text.at(after.text.size() - 1 - suffix))
            ++suffix;
        Group group;
        group.steps.push_back({prefix, before->text.sliced(prefix, before->text.size() - prefix - suffix),
                               after.text.sliced(prefix, after.text.size() - prefix - suffix)});
        group.cursorBefore = before->cursor;
        group.anchorBefore = before->anchor;
        group.closed = true;
        group.chars = group.steps.back().removed.size() + group.steps.back().inserted.size();
        historyChars_ += group.chars;
        history_.push_back(std::move(group));
        before = &after;
    }
}

void EditBox::clearHistory()
{
    history_.clear();
    done_ = 0;
    historyChars_ = 0;
    separate_ = false;
}

void EditBox::trimHistory()
{
    // The oldest first, but never the last edit: however long a paste, it
    // can be taken back.
    while (historyChars_ > kHistoryChars && done_ > 1) {
        historyChars_ -= history_.front().chars;
        history_.pop_front();
        --done_;
    }
}

void EditBox::replace(State &state, qsizetype from, qsizetype to, const QString &with, Kind joins, Kind ends)
{
    // QLineEdit's maximum length, the one place it shortens a text.
    const qsizetype room = qMax<qsizetype>(0, maxLength() - (state.text.size() - (to - from)));
    Step step{from, state.text.sliced(from, to - from), with.size() > room ? with.first(room) : with};
    if (step.removed.isEmpty() && step.inserted.isEmpty())
        return;
    const qsizetype chars = step.removed.size() + step.inserted.size();
    state.text.replace(from, to - from, step.inserted);
    textChangedInEdit_ = true;
    tellTools(step);

    while (qsizetype(history_.size()) > done_) {
        historyChars_ -= history_.back().chars;
        history_.pop_back();
    }
    if (separate_ && done_ > 0)
        history_[done_ - 1].closed = true;
    separate_ = false;
    // As QLineEdit's history: typing, Backspace and Delete each run on in
    // one group, and anything goes on from a removed selection, until the
    // cursor moves.
    const bool joined = done_ > 0 && !history_[done_ - 1].closed &&
                        (joins == Kind::Selection || history_[done_ - 1].last == joins ||
                         history_[done_ - 1].last == Kind::Selection);
    if (joined) {
        Group &group = history_[done_ - 1];
        Step &last = group.steps.back();
        if (step.removed.isEmpty() && step.at == last.at + last.inserted.size()) {
            last.inserted += step.inserted;
        } else if (step.inserted.isEmpty() && last.inserted.isEmpty() && step.at + step.removed.size() == last.at) {
            last.at = step.at;
            last.removed.prepend(step.removed);
        } else if (step.inserted.isEmpty() && last.inserted.isEmpty() && step.at == last.at) {
            last.removed += step.removed;
        } else {
            group.steps.push_back(std::move(step));
        }
        group.last = ends;
        group.chars += chars;
    } else {
        Group group;
        group.steps.push_back(std::move(step));
        group.cursorBefore = state.cursor;
        group.anchorBefore = state.anchor;
        group.last = ends;
        group.chars = chars;
        history_.push_back(std::move(group));
        ++done_;
    }
    historyChars_ += chars;
    trimHistory();
}

void EditBox::insertInto(State &state, const QString &with)
{
    const qsizetype from = qMin(state.cursor, state.anchor);
    const qsizetype to = qMax(state.cursor, state.anchor);
    const qsizetype before = state.text.size();
    if (from < to)
        replace(state, from, to, with, Kind::Selection, with.isEmpty() ? Kind::Selection : Kind::Insert);
    else
        replace(state, from, to, with, Kind::Insert, Kind::Insert);
    state.cursor = state.anchor = from + (state.text.size() - before + (to - from));
}

void EditBox::removeSelected(State &state)
{
    const qsizetype from = qMin(state.cursor, state.anchor);
    const qsizetype to = qMax(state.cursor, state.anchor);
    if (from == to)
        return;
    replace(state, from, to, QString(), Kind::Selection, Kind::Selection);
    state.cursor = state.anchor = from;
}

void EditBox::backspaceIn(State &state)
{
    if (state.cursor != state.anchor) {
        removeSelected(state);
        return;
    }
    if (state.cursor == 0)
        return;
    // One code unit, or both halves of a surrogate pair, as QLineEdit.
    qsizetype from = state.cursor - 1;
    if (from > 0 && state.text.at(from).isLowSurrogate() && state.text.at(from - 1).isHighSurrogate())
        --from;
    replace(state, from, state.cursor, QString(), Kind::Remove, Kind::Remove);
    state.cursor = state.anchor = from;
}

void EditBox::deleteIn(State &state)
{
    if (state.cursor != state.anchor) {
        removeSelected(state);
        return;
    }
    replace(state, state.cursor, nextCharacter(state.text, state.cursor), QString(), Kind::Delete, Kind::Delete);
}

void EditBox::moveTo(State &state, qsizetype position, bool mark)
{
    position = qBound<qsizetype>(0, position, state.text.size());
    if (position != state.cursor)
        separate_ = true;
    if (!mark)
        state.anchor = position;
    state.cursor = position;
}

void EditBox::selectAllOf(State &state)
{
    state.cursor = state.anchor = 0;
    moveTo(state, state.text.size(), true);
}

void EditBox::undoOn(State &state)
{
    if (!undoable())
        return;
    if (!long_ && isRedoAvailable())
        adoptQtRedo();
    const Group &group = history_[--done_];
    undoQtToo_ = group.afterQt;
    for (auto step = group.steps.rbegin(); step != group.steps.rend(); ++step) {
        state.text.replace(step->at, step->inserted.size(), step->removed);
        tellTools({step->at, step->inserted, step->removed});
    }
    state.cursor = group.cursorBefore;
    state.anchor = group.anchorBefore;
    textChangedInEdit_ = true;
}

void EditBox::redoOn(State &state)
{
    if (!redoable())
        return;
    const Group &group = history_[done_++];
    for (const Step &step : group.steps) {
        state.text.replace(step.at, step.removed.size(), step.inserted);
        tellTools(step);
    }
    state.cursor = state.anchor = group.steps.back().at + group.steps.back().inserted.size();
    textChangedInEdit_ = true;
}

void EditBox::pasteInto(State &state, const QString &pasted)
{
    if (pasted.isEmpty() && state.cursor == state.anchor)
        return;
    // A paste is an undo step of its own.
    separate_ = true;
    insertInto(state, pasted);
    separate_ = true;
}

void EditBox::copyOf(const State &state, QClipboard::Mode mode) const
{
    const qsizetype from = qMin(state.cursor, state.anchor);
    const qsizetype to = qMax(state.cursor, state.anchor);
    if (from < to && echoMode() == Normal && (mode == QClipboard::Clipboard ||
                                               QGuiApplication::clipboard()->supportsSelection()))
        QGuiApplication::clipboard()->setText(state.text.sliced(from, to - from), mode);
}

void EditBox::processKey(State &state, QKeyEvent *event)
{
    // QLineEdit's keys, in QLineEdit's order of precedence.
    const bool readOnly = isReadOnly();
    const bool selected = state.cursor != state.anchor;
    const bool leftToRight = layoutDirection() == Qt::LeftToRight;
    const auto step = [&](bool mark, int steps) {
        moveTo(state, steps > 0 ? nextCharacter(state.text, state.cursor) : previousCharacter(state.text, state.cursor),
               mark);
    };
    const auto wordForward = [&](bool mark) { moveTo(state, nextWord(state.text, state.cursor), mark); };
    const auto wordBackward = [&](bool mark) { moveTo(state, previousWord(state.text, state.cursor), mark); };
    const bool echoed = echoMode() == Normal;
    bool unknown = false;
    if (event->matches(QKeySequence::Undo)) {
        if (!readOnly)
            undoOn(state);
    } else if (event->matches(QKeySequence::Redo)) {
        if (!readOnly)
            redoOn(state);
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAllOf(state);
    } else if (event->matches(QKeySequence::Copy)) {
        copyOf(state, QClipboard::Clipboard);
    } else if (event->matches(QKeySequence::Paste)) {
        if (!readOnly)
            pasteInto(state, QGuiApplication::clipboard()->text(pasteMode(event)));
    } else if (event->matches(QKeySequence::Cut)) {
        if (!readOnly && selected) {
            copyOf(state, QClipboard::Clipboard);
            deleteIn(state);
        }
    } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
        if (!readOnly) {
            moveTo(state, state.cursor, false);
            moveTo(state, state.text.size(), true);
            copyOf(state, QClipboard::Clipboard);
            deleteIn(state);
        }
    } else if (event->matches(QKeySequence::MoveToStartOfLine) || event->matches(QKeySequence::MoveToStartOfBlock)) {
        moveTo(state, 0, false);
    } else if (event->matches(QKeySequence::MoveToEndOfLine) || event->matches(QKeySequence::MoveToEndOfBlock)) {
        moveTo(state, state.text.size(), false);
    } else if (event->matches(QKeySequence::SelectStartOfLine) || event->matches(QKeySequence::SelectStartOfBlock)) {
        moveTo(state, 0, true);
    } else if (event->matches(QKeySequence::SelectEndOfLine) || event->matches(QKeySequence::SelectEndOfBlock)) {
        moveTo(state, state.text.size(), true);
    } else if (event->matches(QKeySequence::MoveToNextChar)) {
        if (selected && !windowsKeys())
            moveTo(state, qMax(state.cursor, state.anchor), false);
        else
            step(false, leftToRight ? 1 : -1);
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        step(true, leftToRight ? 1 : -1);
    } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
        if (selected && !windowsKeys())
            moveTo(state, qMin(state.cursor, state.anchor), false);
        else
            step(false, leftToRight ? -1 : 1);
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        step(true, leftToRight ? -1 : 1);
    } else if (event->matches(QKeySequence::MoveToNextWord)) {
        if (echoed)
            leftToRight ? wordForward(false) : wordBackward(false);
        else
            moveTo(state, leftToRight ? state.text.size() : 0, false);
    } else if (event->matches(QKeySequence::MoveToPreviousWord)) {
        if (echoed)
            leftToRight ? wordBackward(false) : wordForward(false);
        else if (!readOnly)
            moveTo(state, leftToRight ? 0 : state.text.size(), false);
    } else if (event->matches(QKeySequence::SelectNextWord)) {
        if (echoed)
            leftToRight ? wordForward(true) : wordBackward(true);
        else
            moveTo(state, leftToRight ? state.text.size() : 0, true);
    } else if (event->matches(QKeySequence::SelectPreviousWord)) {
        if (echoed)
            leftToRight ? wordBackward(true) : wordForward(true);
        else
            moveTo(state, leftToRight ? 0 : state.text.size(), true);
    } else if (event->matches(QKeySequence::Delete)) {
        if (!readOnly)
            deleteIn(state);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        if (!readOnly) {
            if (state.cursor == state.anchor)
                wordForward(true);
            if (state.cursor != state.anchor)
                deleteIn(state);
        }
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        if (!readOnly) {
            if (state.cursor == state.anchor)
                wordBackward(true);
            if (state.cursor != state.anchor)
                deleteIn(state);
        }
    } else if (event->matches(QKeySequence::DeleteCompleteLine)) {
        if (!readOnly) {
            moveTo(state, 0, false);
            moveTo(state, state.text.size(), true);
            copyOf(state, QClipboard::Clipboard);
            deleteIn(state);
        }
    } else if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_Backspace) {
            if (!readOnly) {
                wordBackward(true);
                deleteIn(state);
            }
        } else {
            unknown = true;
        }
    } else if (event->key() == Qt::Key_Backspace) {
        if (!readOnly)
            backspaceIn(state);
    } else {
        unknown = true;
    }

    if (unknown && !readOnly && typesText(event)) {
        insertInto(state, event->text());
        event->accept();
        return;
    }
    if (unknown) {
        event->ignore();
        return;
    }
    copyOf(state, QClipboard::Selection);
    event->accept();
}

void EditBox::keyPressEvent(QKeyEvent *event)
{
    const bool undo = event->matches(QKeySequence::Undo);
    const bool redo = event->matches(QKeySequence::Redo);
    if (!long_) {
        // QLineEdit's, but where the text is or gets long, and where only
        // this box's history has anything to undo or redo.
        if (redo && redoesAcrossJunction()) {
            redoAcrossJunction();
            event->accept();
            return;
        }
        bool ours = text().size() > kWholeLayoutLimit;
        if (!ours && !isReadOnly()) {
            if (undo) {
                ours = !isUndoAvailable() && undoable();
            } else if (redo) {
                ours = !isRedoAvailable() && redoable();
            } else if (event->matches(QKeySequence::Paste)) {
                // Read once: from another program a long text takes a while.
                const QString pasted = QGuiApplication::clipboard()->text(pasteMode(event));
                if (outgrowsQt(pasted.size())) {
                    takeFromQt();
                    change([&](State &state) {
                        pasteInto(state, pasted);
                        copyOf(state, QClipboard::Selection);
                    });
                    event->accept();
                    return;
                }
            } else if (typesText(event)) {
                ours = outgrowsQt(event->text().size());
            }
        }
        if (!ours) {
            const QString before = text();
            QLineEdit::keyPressEvent(event);
            if (typesText(event) && text() != before && !hasSelectedText())
                qtTyping_ = true;
            return;
        }
        if (!undo && !redo) {
            // Typing that goes on with QLineEdit's run of typing is one
            // undo step with it, as in QLineEdit.
            const bool goesOn = typesText(event) && qtTyping_ && isUndoAvailable() && !hasSelectedText();
            takeFromQt();
            if (goesOn) {
                change([&](State &state) { processKey(state, event); });
                if (long_ && done_ == 1 && history_.size() == 1)
                    history_.front().afterQt = true;
                return;
            }
        }
    }
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
        // QLineEdit's signals; its text plays no part.
        QLineEdit::keyPressEvent(event);
        return;
    }
    change([&](State &state) { processKey(state, event); });
}

void EditBox::inputMethodEvent(QInputMethodEvent *event)
{
    if (!long_) {
        if (isReadOnly() || !outgrowsQt(event->commitString().size())) {
            QLineEdit::inputMethodEvent(event);
            return;
        }
        takeFromQt();
    }
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    // As QLineEdit takes an input method's event: what it composes
    // replaces the selection, the committed text goes in at the cursor.
    change([&](State &state) {
        const QString commit = event->commitString();
        if (!commit.isEmpty() || event->preeditString() != preedit_ || event->replacementLength() > 0)
            removeSelected(state);
        qsizetype cursor = state.cursor;
        if (event->replacementStart() <= 0)
            cursor += commit.size() - qMin<qsizetype>(-event->replacementStart(), event->replacementLength());
        state.cursor = qBound<qsizetype>(0, state.cursor + event->replacementStart(), state.text.size());
        state.anchor = state.cursor;
        if (event->replacementLength() > 0) {
            state.anchor = qMin(state.text.size(), state.cursor + event->replacementLength());
            removeSelected(state);
        }
        if (!commit.isEmpty())
            insertInto(state, commit);
        else
            state.cursor = state.anchor = qBound<qsizetype>(0, cursor, state.text.size());
        for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
            if (attribute.type == QInputMethodEvent::Selection) {
                state.cursor = qBound(qsizetype(0), qsizetype(attribute.start + attribute.length), state.text.size());
                state.anchor = attribute.length ? qBound(qsizetype(0), qsizetype(attribute.start), state.text.size())
                                                : state.cursor;
            }
        }
        preedit_ = event->preeditString();
    });
    event->accept();
}

QVariant EditBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (!long_)
        return QLineEdit::inputMethodQuery(query);
    // The text round the cursor, as much as an input method needs.
    const State &state = *long_;
    const qsizetype from = qMax<qsizetype>(0, state.cursor - kSurrounding);
    const qsizetype to = qMin(state.text.size(), state.cursor + kSurrounding);
    switch (query) {
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: {
        const qsizetype at = query == Qt::ImCursorRectangle ? state.cursor : state.anchor;
        const QRect line = lineRect();
        if (shown_ && at >= shown_->start && at <= shown_->end) {
            const qreal x = shown_->layout.lineAt(0).cursorToX(int(at - shown_->start));
            return QRect(qRound(line.x() + x - shown_->scroll), line.y(), 1, line.height());
        }
        return QRect(line.x(), line.y(), 1, line.height());
    }
    case Qt::ImSurroundingText:
        return state.text.sliced(from, to - from);
    case Qt::ImCursorPosition:
        return int(state.cursor - from);
    case Qt::ImAnchorPosition:
        return int(qBound(from, state.anchor, to) - from);
    case Qt::ImAbsolutePosition:
        return int(state.cursor);
    case Qt::ImCurrentSelection: {
        const qsizetype start = qBound(from, qMin(state.cursor, state.anchor), to);
        const qsizetype end = qBound(from, qMax(state.cursor, state.anchor), to);
        return state.text.sliced(start, end - start);
    }
    case Qt::ImTextBeforeCursor:
        return state.text.sliced(from, state.cursor - from);
    case Qt::ImTextAfterCursor:
        return state.text.sliced(state.cursor, to - state.cursor);
    default:
        return QLineEdit::inputMethodQuery(query);
    }
}

void EditBox::contextMenuEvent(QContextMenuEvent *event)
{
    // QLineEdit's own menu, in its words and order; its entries act on the
    // text this box keeps, and undo and redo reach this box's history.
    QMenu *menu = createStandardContextMenu();
    if (!menu)
        return;
    const bool keeps = long_.has_value();
    const bool selected = cursorAt() != anchorAt();
    for (QAction *action : menu->actions()) {
        const QString name = action->text().section(u'\t', 0, 0);
        const auto actAs = [&](bool enabled, auto &&act) {
            QObject::disconnect(action, &QAction::triggered, this, nullptr);
            if (lineControl_)
                QObject::disconnect(action, &QAction::triggered, lineControl_, nullptr);
            action->setEnabled(enabled);
            connect(action, &QAction::triggered, this, act);
        };
        const auto edits = [this](auto &&edit) {
            return [this, edit] {
                if (!long_)
                    takeFromQt();
                change(edit);
            };
        };
        if (QMenu *controls = action->menu(); controls && keeps) {
            // Qt's menu of Unicode control characters puts them into
            // QLineEdit's own text; in the order it lists them, they go
            // into this box's.
            static constexpr char16_t kControls[] = {0x200e, 0x200f, 0x200d, 0x200c, 0x200b, 0x202a, 0x202b,
                                                     0x202d, 0x202e, 0x202c, 0x2066, 0x2067, 0x2068, 0x2069};
            const QList<QAction *> characters = controls->actions();
            for (qsizetype i = 0; i < characters.size() && i < qsizetype(std::size(kControls)); ++i) {
                QObject::disconnect(characters[i], &QAction::triggered, controls, nullptr);
                const QString character = QChar(kControls[i]);
                connect(characters[i], &QAction::triggered, this,
                        edits([this, character](State &state) { insertInto(state, character); }));
            }
        } else if (name == QLineEdit::tr("&Undo")) {
            if (keeps || (!isUndoAvailable() && undoable()))
                actAs(undoable(), [this] { change([this](State &state) { undoOn(state); }); });
        } else if (name == QLineEdit::tr("&Redo")) {
            if (keeps || (!isRedoAvailable() && redoable()))
                actAs(redoable(), [this] { change([this](State &state) { redoOn(state); }); });
            else if (redoesAcrossJunction())
                actAs(true, [this] { redoAcrossJunction(); });
        } else if (name == QLineEdit::tr("Cu&t")) {
            if (keeps)
                actAs(!isReadOnly() && selected && echoMode() == Normal, edits([this](State &state) {
                          copyOf(state, QClipboard::Clipboard);
                          deleteIn(state);
                      }));
        } else if (name == QLineEdit::tr("&Copy")) {
            if (keeps)
                actAs(selected && echoMode() == Normal, [this] { copyOf(*long_, QClipboard::Clipboard); });
        } else if (name == QLineEdit::tr("&Paste")) {
            // Whether the paste makes the text long is known when it is
            // chosen; the clipboard is read once (from another program, a
            // long text takes a while to come).
            actAs(action->isEnabled(), [this, edits] {
                const QString pasted = QGuiApplication::clipboard()->text();
                if (!long_ && !outgrowsQt(pasted.size()))
                    paste();
                else
                    edits([this, pasted](State &state) { pasteInto(state, pasted); })();
            });
        } else if (name == QLineEdit::tr("Delete")) {
            if (keeps)
                actAs(!isReadOnly() && selected, edits([this](State &state) {
                          removeSelected(state);
                          separate_ = true;
                      }));
        } else if (name == QLineEdit::tr("Select All")) {
            if (keeps)
                actAs(!long_->text.isEmpty() && !(selectionFrom() == 0 && selectionTo() == long_->text.size()),
                      [this] { change([this](State &state) { selectAllOf(state); }); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void EditBox::dragMoveEvent(QDragMoveEvent *event)
{
    if (!long_) {
        QLineEdit::dragMoveEvent(event);
        return;
    }
    if (!isReadOnly() && event->mimeData()->hasFormat(QStringLiteral("text/plain"))) {
        event->acceptProposedAction();
        if (mapsOntoWindow()) {
            const qsizetype position = positionAt(event->position().x());
            change([&](State &state) { moveTo(state, position, false); });
        }
        update();
    }
}

void EditBox::dropEvent(QDropEvent *event)
{
    const QString dropped = event->mimeData()->text();
    if (!long_ && (dropped.isNull() || isReadOnly() || text().size() + dropped.size() <= kWholeLayoutLimit)) {
        QLineEdit::dropEvent(event);
        return;
    }
    if (dropped.isNull() || isReadOnly()) {
        event->ignore();
        update();
        return;
    }
    qsizetype position = cursorAt();
    if (!long_)
        position = cursorPositionAt(event->position().toPoint());
    else if (mapsOntoWindow())
        position = positionAt(event->position().x());
    takeFromQt();
    event->acceptProposedAction();
    change([&](State &state) {
        moveTo(state, position, false);
        insertInto(state, dropped);
    });
}

void EditBox::replaceForTools(qsizetype from, qsizetype to, const QString &with)
{
    if (isReadOnly())
        return;
    const qsizetype size = current().size();
    from = qBound<qsizetype>(0, from, size);
    to = qBound(from, to, size);
    if (!long_ && size - (to - from) + with.size() <= kWholeLayoutLimit && size <= kWholeLayoutLimit) {
        QString text = this->text();
        setText(text.replace(from, to - from, with));
        return;
    }
    takeFromQt();
    change([&](State &state) {
        moveTo(state, from, false);
        moveTo(state, to, true);
        separate_ = true;
        insertInto(state, with);
        separate_ = true;
    });
}

void EditBox::selectForTools(qsizetype anchor, qsizetype cursor)
{
    const qsizetype size = current().size();
    change([&](State &state) {
        moveTo(state, qBound<qsizetype>(0, anchor, size), false);
        moveTo(state, qBound<qsizetype>(0, cursor, size), true);
    });
}
