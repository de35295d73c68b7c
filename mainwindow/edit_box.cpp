#include "edit_box.h"

#include "tools_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QTimerEvent>

namespace {

// Up to this many characters the whole text is laid out, as QLineEdit lays
// it out: a millisecond or two. Past it, this many either side of the
// cursor: more than a box of any width shows, few enough to lay out in well
// under a millisecond. (A window cannot know how the text before it, its
// directions and embeddings, places what it shows: a long text of several
// directions may show a character or two apart from where QLineEdit would
// show it.)
constexpr qsizetype kWholeLayoutLimit = 8192;
constexpr qsizetype kWindowSpan = 1024;
// At most this far a window's edge moves to keep a character whole.
constexpr qsizetype kMostMarks = 64;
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
// How much of the text round an offset an assistive tool's word or sentence
// is looked for in: a longer one is cut at that distance.
constexpr qsizetype kToolsContext = 4096;
// Where QLineEdit puts its line inside the contents rectangle.
constexpr int kHorizontalMargin = 2;

bool continuesCharacter(QChar c)
{
    return c.isLowSurrogate() || c.category() == QChar::Mark_NonSpacing ||
           c.category() == QChar::Mark_SpacingCombining || c.category() == QChar::Mark_Enclosing;
}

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

// What of a pasted or dropped text goes in: the text up to its first line
// break (a carriage return, a line feed, a vertical tab, a form feed, a next
// line, a line or a paragraph separator, the characters that end a line in
// Unicode).
QString firstLineOf(const QString &text)
{
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0, size = text.size(); i < size; ++i) {
        const char16_t c = units[i];
        if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029)
            return text.first(i);
    }
    return text;
}

} // namespace

struct EditBox::Shown {
    QTextLayout layout;
    qsizetype start = 0; // the window's first character in the text
    qsizetype end = 0;   // one past its last
    qreal scroll = 0;    // the window's x at the box's left edge
    bool reachesEnd = false;
};

// What assistive tools read and change: the box's whole text, as Qt's own
// interface for an edit box shows QLineEdit's, with every boundary query
// answered from a stretch round its offset.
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
        if (t == QAccessible::Value)
            text = readableByTools(box()->text());
        if (text.isEmpty())
            text = QAccessibleWidget::text(t);
        return text;
    }

    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        box()->replaceForTools(0, box()->text().size(), text);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (box()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        state.selectableText = true;
        return state;
    }

    // The text.
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        if (index == 0 && box()->hasSelectedText()) {
            *start = int(box()->selectionFrom());
            *end = int(box()->selectionTo());
        }
    }
    int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            box()->selectForTools(box()->cursor_, box()->cursor_);
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0)
            box()->selectForTools(start, end);
    }
    int cursorPosition() const override { return box()->cursorPosition(); }
    void setCursorPosition(int position) override { box()->selectForTools(position, position); }
    QString text(int start, int end) const override
    {
        if (start > end)
            return {};
        return readableByTools(box()->text().mid(start, end - start));
    }
    int characterCount() const override { return int(box()->text().size()); }
    QRect characterRect(int offset) const override
    {
        EditBox *edit = box();
        const QString &all = edit->text_;
        if (offset < 0 || offset >= all.size() || !edit->mapsOntoWindow())
            return {};
        const EditBox::Shown &shown = *edit->shown_;
        if (offset < shown.start || offset > shown.end)
            return {};
        const QString character = all.mid(offset, 1);
        const QFontMetrics metrics(edit->font());
        int width = metrics.horizontalAdvance(character);
        if (character == u'\t')
            width = qMax(width, metrics.horizontalAdvance(u' '));
        const QRect line = edit->lineRect();
        const qreal x = line.x() + shown.layout.lineAt(0).cursorToX(int(offset - shown.start)) - shown.scroll;
        return QRect(edit->mapToGlobal(QPoint(qRound(x), line.y())), QSize(width, metrics.height()));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        EditBox *edit = box();
        return edit->cursorPositionAt(edit->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int) override { setCursorPosition(start); }
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return {};
    }

    // The character, word or sentence before, at or after an offset, as
    // Qt's default answers where it answers (it loops for good on a word or
    // a sentence at the end of the text, where a screen reader asks on
    // Ctrl+Left with the cursor at the end): the item that holds or starts
    // at the offset; none at the end of the text; the whole line for a line
    // or a paragraph. -1 stands for the text's length, -2 for the cursor.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return readableByTools(item(offset, type, -1, start, end));
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return readableByTools(item(offset, type, 0, start, end));
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return readableByTools(item(offset, type, 1, start, end));
    }

    // The edits.
    void deleteText(int start, int end) override { box()->replaceForTools(start, end, QString()); }
    void insertText(int offset, const QString &text) override { box()->replaceForTools(offset, offset, text); }
    void replaceText(int start, int end, const QString &text) override { box()->replaceForTools(start, end, text); }

private:
    // which: -1 the item before the offset's, 0 the offset's, 1 the one after.
    QString item(int offset, QAccessible::TextBoundaryType type, int which, int *start, int *end) const
    {
        const QString &all = box()->text_;
        const qsizetype size = all.size();
        if (offset == -1)
            offset = int(size);
        else if (offset == -2)
            offset = box()->cursorPosition();
        if (all.isEmpty() || offset < 0 || offset > size) {
            *start = *end = -1;
            return {};
        }
        QTextBoundaryFinder::BoundaryType finderType = QTextBoundaryFinder::Grapheme;
        switch (type) {
        case QAccessible::CharBoundary:
            finderType = QTextBoundaryFinder::Grapheme;
            break;
        case QAccessible::WordBoundary:
            finderType = QTextBoundaryFinder::Word;
            break;
        case QAccessible::SentenceBoundary:
            finderType = QTextBoundaryFinder::Sentence;
            break;
        default:
            *start = 0;
            *end = int(size);
            return all;
        }
        if ((which == 0 || which == 1) && offset == size) {
            *start = *end = int(size);
            return {};
        }
        if (which == -1 && offset == 0) {
            *start = *end = 0;
            return {};
        }
        // Items start and end at boundaries that start or end an item (a
        // word's, not the spaces' between words); the stretch's own ends
        // count as such.
        const qsizetype from = qMax<qsizetype>(0, offset - kToolsContext);
        const qsizetype to = qMin(size, qsizetype(offset) + kToolsContext);
        const QString stretch = all.sliced(from, to - from);
        QTextBoundaryFinder finder(finderType, stretch);
        const auto itemEdge = [&] {
            const qsizetype at = finder.position();
            return at <= 0 || at >= stretch.size() ||
                   (finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem));
        };
        const auto back = [&] {
            while (finder.toPreviousBoundary() > 0 && !itemEdge()) {
            }
            return qMax<qsizetype>(0, finder.position());
        };
        const auto forward = [&] {
            while (finder.toNextBoundary() >= 0 && finder.position() < stretch.size() && !itemEdge()) {
            }
            return finder.position() < 0 ? stretch.size() : finder.position();
        };
        finder.setPosition(offset - from);
        qsizetype first = 0, last = 0;
        if (which == 0) {
            first = itemEdge() ? finder.position() : back();
            finder.setPosition(first);
            last = forward();
        } else if (which < 0) {
            last = itemEdge() ? finder.position() : back();
            finder.setPosition(last);
            first = back();
        } else {
            first = forward();
            finder.setPosition(first);
            last = first < stretch.size() ? forward() : first;
        }
        *start = int(from + first);
        *end = int(from + last);
        return stretch.sliced(first, last - first);
    }
};

namespace {

QAccessibleInterface *accessibleEditBox(const QString &className, QObject *object)
{
    if (className == QLatin1String("EditBox") && object && object->isWidgetType())
        return new EditBoxAccessible(static_cast<EditBox *>(object));
    return nullptr;
}

} // namespace

EditBox::EditBox(QWidget *parent) : QWidget(parent)
{
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleEditBox);
        return true;
    }();
    Q_UNUSED(accessible);
    // As QLineEdit sets itself up.
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
    setBackgroundRole(QPalette::Base);
    setAttribute(Qt::WA_KeyCompression);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_MacShowFocusRect);
}

EditBox::~EditBox() = default;

// The state, read and set.

void EditBox::setText(const QString &text)
{
    // As QLineEdit: the input method starts again, the history ends, the
    // cursor goes to the end. (QLineEdit keeps showing what the input
    // method composed; it goes.)
    if (!preedit_.isEmpty()) {
        QGuiApplication::inputMethod()->reset();
        preedit_.clear();
        preeditCursor_ = 0;
        hideCursor_ = false;
        preeditFormats_.clear();
    }
    const QString old = text_;
    const QString cut = text.size() > maxLength_ ? text.first(maxLength_) : text;
    change(
        [&] {
            text_ = cut;
            textReplaced(0);
            shown_.reset();
            cursor_ = anchor_ = text_.size();
            textChangedInEdit_ = old != text_;
        },
        false);
    clearHistory();
    if (old != text_ && QAccessible::isActive()) {
        if (old.isEmpty()) {
            QAccessibleTextInsertEvent event(this, 0, text_);
            event.setCursorPosition(int(cursor_));
            QAccessible::updateAccessibility(&event);
        } else if (text_.isEmpty()) {
            QAccessibleTextRemoveEvent event(this, 0, old);
            event.setCursorPosition(int(cursor_));
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleTextUpdateEvent event(this, 0, old, text_);
            event.setCursorPosition(int(cursor_));
            QAccessible::updateAccessibility(&event);
        }
    }
}

void EditBox::setMaxLength(int length)
{
    // QLineEdit sets its own text again, whether it changes or not.
    maxLength_ = qMax(0, length);
    setText(text_);
}

void EditBox::setReadOnly(bool readOnly)
{
    if (readOnly_ == readOnly)
        return;
    readOnly_ = readOnly;
    setAttribute(Qt::WA_MacShowFocusRect, !readOnly);
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    setCursor(readOnly ? Qt::ArrowCursor : Qt::IBeamCursor);
    QEvent event(QEvent::ReadOnlyChange);
    QCoreApplication::sendEvent(this, &event);
    restartBlink();
    update();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.readOnly = true;
        QAccessibleStateChangeEvent stateEvent(this, changed);
        QAccessible::updateAccessibility(&stateEvent);
    }
}

void EditBox::setCursorPosition(int position)
{
    if (position <= text_.size())
        change([&] { moveTo(qMax(0, position), false); });
}

QString EditBox::selectedText() const
{
    return text_.sliced(selectionFrom(), selectionTo() - selectionFrom());
}

void EditBox::setSelection(int start, int length)
{
    // As QLineEdit's: no cursor move that parts the undo history.
    commitPreedit();
    if (start < 0 || start > text_.size())
        return;
    change([&] {
        if (length > 0) {
            anchor_ = start;
            cursor_ = qMin<qsizetype>(qsizetype(start) + length, text_.size());
        } else if (length < 0) {
            anchor_ = start;
            cursor_ = qMax<qsizetype>(qsizetype(start) + length, 0);
        } else {
            cursor_ = anchor_ = start;
        }
    });
}

void EditBox::selectAll()
{
    change([&] {
        cursor_ = anchor_ = 0;
        moveTo(text_.size(), true);
    });
}

void EditBox::deselect()
{
    change([&] { anchor_ = cursor_; });
}

int EditBox::cursorPositionAt(const QPoint &position)
{
    mapsOntoWindow();
    return int(textPositionAt(position.x()));
}

void EditBox::insert(const QString &text)
{
    change([&] { insertText(text); });
}

bool EditBox::isUndoAvailable() const
{
    return !readOnly_ && done_ > 0;
}

bool EditBox::isRedoAvailable() const
{
    return !readOnly_ && done_ < qsizetype(history_.size());
}

void EditBox::undo()
{
    if (hasFocus())
        QGuiApplication::inputMethod()->reset();
    change([&] { undoOnce(); });
}

void EditBox::redo()
{
    if (hasFocus())
        QGuiApplication::inputMethod()->reset();
    change([&] { redoOnce(); });
}

void EditBox::cut()
{
    if (!hasSelectedText())
        return;
    copy();
    change([&] { deleteOnce(); });
}

void EditBox::copy() const
{
    copyTo(QClipboard::Clipboard);
}

void EditBox::paste()
{
    // Read once: from another program a long text takes a while to come.
    const QString pasted = QGuiApplication::clipboard()->text();
    change([&] { pasteText(pasted); });
}

void EditBox::initStyleOption(QStyleOptionFrame *option) const
{
    option->initFrom(this);
    option->rect = contentsRect();
    option->lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, option, this);
    option->midLineWidth = 0;
    option->state |= QStyle::State_Sunken;
    if (readOnly_)
        option->state |= QStyle::State_ReadOnly;
    option->features = QStyleOptionFrame::None;
}

QSize EditBox::sizeHint() const
{
    // As QLineEdit's: room for about seventeen x.
    ensurePolished();
    const QFontMetrics metrics(font());
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const int height = qMax(metrics.height(), qMax(14, iconSize - 2)) + 2;
    const int width = metrics.horizontalAdvance(u'x') * 17 + 2 * kHorizontalMargin;
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

QSize EditBox::minimumSizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(font());
    const int height = metrics.height() + qMax(2, metrics.leading());
    const int width = metrics.maxWidth();
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

QVariant EditBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The text round the cursor, as much as an input method needs.
    const qsizetype from = qMax<qsizetype>(0, cursor_ - kSurrounding);
    const qsizetype to = qMin(text_.size(), cursor_ + kSurrounding);
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled() && !readOnly_;
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: {
        const qsizetype at = query == Qt::ImCursorRectangle ? cursor_ : anchor_;
        const QRect line = lineRect();
        if (shown_ && at >= shown_->start && at <= shown_->end) {
            const qreal x = shown_->layout.lineAt(0).cursorToX(int(at - shown_->start));
            return QRect(qRound(line.x() + x - shown_->scroll), line.y(), 1, line.height());
        }
        return QRect(line.x(), line.y(), 1, line.height());
    }
    case Qt::ImFont:
        return font();
    case Qt::ImSurroundingText:
        return text_.sliced(from, to - from);
    case Qt::ImCursorPosition:
        return int(cursor_ - from);
    case Qt::ImAnchorPosition:
        return int(qBound(from, anchor_, to) - from);
    case Qt::ImAbsolutePosition:
        return int(cursor_);
    case Qt::ImCurrentSelection: {
        const qsizetype start = qBound(from, selectionFrom(), to);
        const qsizetype end = qBound(from, selectionTo(), to);
        return text_.sliced(start, end - start);
    }
    case Qt::ImMaximumTextLength:
        return maxLength_;
    case Qt::ImReadOnly:
        return readOnly_;
    case Qt::ImTextBeforeCursor:
        return text_.sliced(from, cursor_ - from);
    case Qt::ImTextAfterCursor:
        return text_.sliced(cursor_, to - cursor_);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

Qt::LayoutDirection EditBox::textDirection() const
{
    // QLineEdit moves the cursor and aligns the text by the direction of
    // its text's first strong character outside isolates (none: left to
    // right, and no direction for an empty text).
    if (text_.isEmpty())
        return Qt::LayoutDirectionAuto;
    if (directionFound_ == Qt::LayoutDirectionAuto) {
        qsizetype at = qMin(directionScanned_, text_.size());
        if (at > 0 && text_.at(at - 1).isHighSurrogate())
            --at;
        const qsizetype size = text_.size();
        const auto *units = reinterpret_cast<const char16_t *>(text_.utf16());
        for (qsizetype i = at; i < size && directionFound_ == Qt::LayoutDirectionAuto;) {
            const qsizetype here = i;
            char32_t c = units[i++];
            // Digits, spaces and punctuation, quickly: none is strong.
            if (c < u'A')
                continue;
            if (QChar::isHighSurrogate(c) && i < size && QChar::isLowSurrogate(units[i]))
                c = QChar::surrogateToUcs4(char16_t(c), units[i++]);
            else if (QChar::isSurrogate(c))
                c = QChar::ReplacementCharacter;
            switch (QChar::direction(c)) {
            case QChar::DirRLI:
            case QChar::DirLRI:
            case QChar::DirFSI:
            case QChar::DirPDI:
                if (directionFirstIsolate_ < 0)
                    directionFirstIsolate_ = here;
                directionLevel_ = QChar::direction(c) == QChar::DirPDI ? qMax(0, directionLevel_ - 1)
                                                                         : directionLevel_ + 1;
                break;
            case QChar::DirL:
                if (directionLevel_ == 0) {
                    directionFound_ = Qt::LeftToRight;
                    directionScanned_ = here;
                }
                break;
            case QChar::DirR:
            case QChar::DirAL:
                if (directionLevel_ == 0) {
                    directionFound_ = Qt::RightToLeft;
                    directionScanned_ = here;
                }
                break;
            default:
                break;
            }
        }
        if (directionFound_ == Qt::LayoutDirectionAuto)
            directionScanned_ = text_.size();
    }
    return directionFound_ == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
}

void EditBox::textReplaced(qsizetype at)
{
    // A strong character wholly before the change still decides (a change
    // between the halves of a surrogate pair takes it apart). Otherwise the
    // text before the change holds none: the scan goes on from the change,
    // where no isolate came before it (or it had ended before the change);
    // else it starts again.
    if (directionFound_ != Qt::LayoutDirectionAuto && directionScanned_ + 1 < at)
        return;
    shown_.reset();
    const qsizetype strongFree = directionFound_ != Qt::LayoutDirectionAuto ? qMin(directionScanned_, at)
                                                                           : qMin(directionScanned_, at);
    directionFound_ = Qt::LayoutDirectionAuto;
    if (directionFirstIsolate_ < 0 || directionFirstIsolate_ >= strongFree) {
        directionScanned_ = strongFree;
        directionLevel_ = 0;
        if (directionFirstIsolate_ >= strongFree)
            directionFirstIsolate_ = -1;
    } else if (at < directionScanned_) {
        directionScanned_ = 0;
        directionLevel_ = 0;
        directionFirstIsolate_ = -1;
    }
}

// Drawing.

QRect EditBox::contentsRectForText() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    return style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
}

QRect EditBox::lineRect() const
{
    // Where QLineEdit puts its line of text: inside the style's contents
    // rectangle, 2 pixels in, centred vertically.
    const QRect contents = contentsRectForText();
    const QFontMetrics metrics = fontMetrics();
    return QRect(contents.x() + kHorizontalMargin, contents.y() + (contents.height() - metrics.height() + 1) / 2,
                 contents.width() - 2 * kHorizontalMargin, metrics.height());
}

void EditBox::layOutWindow(bool forPaint)
{
    const qsizetype size = text_.size();
    auto window = std::make_unique<Shown>();
    if (size > kWholeLayoutLimit && !forPaint) {
        // For the mouse between paints, where the last paint had it, as the
        // user saw it (its end too: in a text written right to left, the
        // window's x count from there).
        window->start = qMin(paintedStart_, size);
        window->end = qBound(window->start, paintedEnd_ + size - paintedSize_, size);
    } else if (size > kWholeLayoutLimit) {
        // Round the cursor for a paint.
        window->start = qMax<qsizetype>(0, cursor_ - kWindowSpan);
        for (qsizetype i = 0; i < kMostMarks && window->start > 0 && continuesCharacter(text_.at(window->start)); ++i)
            --window->start;
        window->end = qMin(size, cursor_ + kWindowSpan);
        for (qsizetype i = 0; i < kMostMarks && window->end < size && continuesCharacter(text_.at(window->end)); ++i)
            ++window->end;
    } else {
        window->end = size;
    }
    window->reachesEnd = window->end == size;

    // As QLineEdit shows its text: control characters and line and
    // paragraph separators as spaces, in the text's own direction.
    QString shownText = text_.sliced(window->start, window->end - window->start);
    for (QChar &c : shownText)
        c = shownAs(c);
    // What the input method composes takes part in the direction, as in
    // QLineEdit's layout, when no strong character comes before it.
    Qt::LayoutDirection direction = textDirection();
    if (!preedit_.isEmpty() &&
        (directionFound_ == Qt::LayoutDirectionAuto || directionScanned_ >= cursor_))
        direction = (text_.first(cursor_) + preedit_ + text_.sliced(cursor_)).isRightToLeft() ? Qt::RightToLeft
                                                                                               : Qt::LeftToRight;
    QTextOption option;
    option.setTextDirection(direction);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    window->layout.setText(shownText);
    window->layout.setFont(font());
    window->layout.setTextOption(option);
    window->layout.setCacheEnabled(true);
    if (!preedit_.isEmpty()) {
        // What the input method composes stands at the cursor, in the
        // formats the input method gives it, as QLineEdit shows it.
        window->layout.setPreeditArea(int(cursor_ - window->start), preedit_);
        QList<QTextLayout::FormatRange> formats = preeditFormats_;
        for (QTextLayout::FormatRange &format : formats)
            format.start += int(cursor_ - window->start);
        window->layout.setFormats(formats);
    }
    window->layout.beginLayout();
    const QTextLine line = window->layout.createLine();
    window->layout.endLayout();

    // QLineEdit's horizontal scroll, in pixels from the window's start: the
    // old place, moved only as far as the cursor needs. The place is kept
    // as QLineEdit keeps it, in pixels from the text's start, while the
    // window starts there; past that, as the character at the box's left
    // edge.
    const auto x = [&](qsizetype position) { return line.cursorToX(int(position - window->start)); };
    const int width = lineRect().width();
    const int cursorX = qRound(x(cursor_ + preeditCursor_));
    const int used = qRound(line.naturalTextWidth()) + 1;
    qreal scroll = 0;
    if (window->start == paintedStart_ && window->end == paintedEnd_ + size - paintedSize_)
        scroll = scrollPixels_;
    else if (firstShown_ < window->start)
        scroll = -1e9; // the cursor went far right: it is past the right edge
    else if (firstShown_ > window->end)
        scroll = 1e9; // and far left
    else
        scroll = x(firstShown_) + firstOffset_;
    if (!forPaint) {
        // As QLineEdit, which scrolls only as it paints: the mouse maps
        // onto the text as it stands now, where the last paint left it.
        window->scroll = scroll;
        shown_ = std::move(window);
        return;
    }
    if (window->start == 0 && window->reachesEnd) {
        // The whole text: as QLineEdit, a text that fits stands where its
        // direction aligns it.
        if (used <= width)
            scroll = textDirection() == Qt::RightToLeft ? used - width + 1 : 0;
        else if (cursorX - scroll >= width)
            scroll = cursorX - width + 1;
        else if (cursorX - scroll < 0 && scroll < used)
            scroll = cursorX;
        else if (used - scroll < width)
            scroll = used - width + 1;
        else
            scroll = qMax<qreal>(0, scroll);
    } else {
        if (cursorX - scroll >= width)
            scroll = cursorX - width + 1;
        else if (cursorX - scroll < 0)
            scroll = cursorX;
        else if (window->reachesEnd && used - scroll < width)
            scroll = used - width + 1;
        if (window->start == 0)
            scroll = qMax<qreal>(0, scroll);
    }
    paintedStart_ = window->start;
    paintedEnd_ = window->end;
    paintedSize_ = size;
    scrollPixels_ = scroll;
    window->scroll = scroll;
    firstShown_ = window->start + line.xToCursor(scroll, QTextLine::CursorOnCharacter);
    firstOffset_ = scroll - x(firstShown_);
    shown_ = std::move(window);
}

void EditBox::paintEvent(QPaintEvent *)
{
    layOutWindow(true);

    QPainter painter(this);
    const QPalette palette = this->palette();
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    const QRect contents = contentsRectForText();
    painter.setClipRect(contents);

    const QRect line = lineRect();
    const QTextLine textLine = shown_->layout.lineAt(0);
    const QPointF topLeft(line.x() - shown_->scroll,
                          line.y() - (qRound(textLine.ascent()) - fontMetrics().ascent()));
    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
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

    if (cursorVisible_ && !readOnly_ && !hideCursor_ && blinkOn_)
        shown_->layout.drawCursor(&painter, topLeft,
                                  int(cursor_ - shown_->start + (preedit_.isEmpty() ? 0 : preeditCursor_)),
                                  style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this));
}

bool EditBox::mapsOntoWindow()
{
    // The window last painted, if the text still holds it: the mouse goes
    // where the user saw the characters; laid out now if there is none.
    if (!shown_ || shown_->end > text_.size())
        layOutWindow(false);
    return true;
}

qsizetype EditBox::positionAt(qreal x)
{
    const QTextLine line = shown_->layout.lineAt(0);
    return shown_->start + line.xToCursor(x - lineRect().x() + shown_->scroll, QTextLine::CursorBetweenCharacters);
}

qsizetype EditBox::textPositionAt(qreal x)
{
    // The laid-out line holds what the input method composes at the
    // cursor: a character after it stands that much further on there than
    // in the text. (QLineEdit takes the one for the other.) And Qt's layout
    // may answer a place past the end of a text of several directions.
    qsizetype at = positionAt(x);
    if (at > cursor_ + preedit_.size())
        at -= preedit_.size();
    else if (at > cursor_)
        at = cursor_;
    return qBound<qsizetype>(0, at, text_.size());
}

void EditBox::setCursorVisible(bool visible)
{
    if (cursorVisible_ == visible)
        return;
    cursorVisible_ = visible;
    update();
}

void EditBox::restartBlink()
{
    // Shown at once after every change, as QLineEdit shows its cursor, and
    // blinking while the box has the focus.
    blinkOn_ = true;
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && !readOnly_ && flashTime >= 2)
        blink_.start(flashTime / 2, this);
    else
        blink_.stop();
    update();
}

void EditBox::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == tripleClick_.timerId()) {
        tripleClick_.stop();
    } else if (event->timerId() == blink_.timerId()) {
        blinkOn_ = !blinkOn_;
        update();
    } else {
        QWidget::timerEvent(event);
    }
}

void EditBox::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
        shown_.reset();
        update();
        break;
    case QEvent::ActivationChange:
        if (!palette().isEqual(QPalette::Active, QPalette::Inactive))
            update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

// Events.

bool EditBox::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // The keys the box takes before the window's shortcuts, as QLineEdit.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::MoveToNextWord) ||
            key->matches(QKeySequence::MoveToPreviousWord) || key->matches(QKeySequence::MoveToStartOfLine) ||
            key->matches(QKeySequence::MoveToEndOfLine) || key->matches(QKeySequence::MoveToStartOfDocument) ||
            key->matches(QKeySequence::MoveToEndOfDocument) || key->matches(QKeySequence::SelectNextWord) ||
            key->matches(QKeySequence::SelectPreviousWord) || key->matches(QKeySequence::SelectStartOfLine) ||
            key->matches(QKeySequence::SelectEndOfLine) || key->matches(QKeySequence::SelectStartOfBlock) ||
            key->matches(QKeySequence::SelectEndOfBlock) || key->matches(QKeySequence::SelectStartOfDocument) ||
            key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::SelectEndOfDocument)) {
            key->accept();
        } else if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) ||
                   key->matches(QKeySequence::Redo) || key->matches(QKeySequence::Undo) ||
                   key->matches(QKeySequence::DeleteCompleteLine)) {
            if (!readOnly_)
                key->accept();
        } else if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::ShiftModifier ||
                   key->modifiers() == Qt::KeypadModifier) {
            if (key->key() < Qt::Key_Escape) {
                if (!readOnly_)
                    key->accept();
            } else {
                switch (key->key()) {
                case Qt::Key_Delete:
                case Qt::Key_Backspace:
                    if (!readOnly_)
                        key->accept();
                    break;
                case Qt::Key_Home:
                case Qt::Key_End:
                case Qt::Key_Left:
                case Qt::Key_Right:
                    key->accept();
                    break;
                default:
                    break;
                }
            }
        }
        break;
    }
    case QEvent::ContextMenu:
        // None while the input method composes.
        if (!preedit_.isEmpty())
            return true;
        break;
    case QEvent::WindowActivate:
        // As QLineEdit: a selection left in a box without the focus goes
        // when its window comes back.
        QTimer::singleShot(0, this, [this] {
            if (!hasFocus() && hasSelectedText())
                deselect();
        });
        break;
    case QEvent::Show:
        if (hasFocus())
            showCursorOnFocus();
        break;
    case QEvent::Hide:
        blink_.stop();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool EditBox::mouseForInputMethod(QMouseEvent *event)
{
    // As QLineEdit: while the input method composes, a click on what it
    // composes is the input method's.
    if (preedit_.isEmpty())
        return false;
    mapsOntoWindow();
    const qsizetype at = positionAt(event->position().x()) - cursor_;
    if (at < 0 || at > preedit_.size())
        return false;
    if (event->type() == QEvent::MouseButtonRelease)
        QGuiApplication::inputMethod()->invokeAction(QInputMethod::Click, int(at));
    return true;
}

void EditBox::mousePressEvent(QMouseEvent *event)
{
    pressedAt_ = event->position().toPoint();
    if (mouseForInputMethod(event))
        return;
    if (event->button() == Qt::RightButton) {
        event->ignore();
        return;
    }
    if (tripleClick_.isActive() &&
        (event->position().toPoint() - tripleClickAt_).manhattanLength() < QApplication::startDragDistance()) {
        selectAll();
        return;
    }
    // Any other button moves the cursor, as in QLineEdit; Shift extends
    // the selection.
    mapsOntoWindow();
    const qsizetype position = textPositionAt(event->position().x());
    change([&] { moveTo(position, event->modifiers() & Qt::ShiftModifier); });
}

void EditBox::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        mouseForInputMethod(event);
        return;
    }
    // Far enough below where it was pressed the selection goes to the end,
    // above to the start (in a box laid out right to left the other way
    // round), as QLineEdit's quick selection.
    const int threshold = QGuiApplication::styleHints()->mouseQuickSelectionThreshold();
    const int y = event->position().toPoint().y();
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    if (threshold > 0 && y > pressedAt_.y() + threshold) {
        change([&] { moveTo(rightToLeft ? 0 : text_.size(), true); });
    } else if (threshold > 0 && y + threshold < pressedAt_.y()) {
        change([&] { moveTo(rightToLeft ? text_.size() : 0, true); });
    } else if (!preedit_.isEmpty()) {
        // Composing, from where the button went down.
        mapsOntoWindow();
        const qsizetype from = positionAt(pressedAt_.x());
        const qsizetype to = positionAt(event->position().x());
        if (from != to)
            setSelection(int(from), int(to - from));
    } else {
        mapsOntoWindow();
        const qsizetype position = textPositionAt(event->position().x());
        change([&] { moveTo(position, true); });
    }
    mouseForInputMethod(event);
}

void EditBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (mouseForInputMethod(event))
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return;
    if (event->button() == Qt::LeftButton) {
        copyTo(QClipboard::Selection);
    } else if (!readOnly_ && event->button() == Qt::MiddleButton) {
        const QString pasted = clipboard->text(QClipboard::Selection);
        change([&] {
            anchor_ = cursor_;
            pasteText(pasted);
        });
    }
}

void EditBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        mouseForInputMethod(event);
        return;
    }
    mapsOntoWindow();
    qsizetype position = positionAt(event->position().x());
    if (!preedit_.isEmpty()) {
        // As QLineEdit: what the input method composes goes in first, and
        // the word is looked for in the text it makes.
        const qsizetype composedAt = cursor_;
        const qsizetype inComposed = position - cursor_;
        const qsizetype composedSize = preedit_.size();
        const qsizetype before = text_.size();
        commitPreedit();
        const qsizetype added = text_.size() - before;
        if (inComposed >= 0 && inComposed <= composedSize)
            position = added == 0 ? -1 : qBound(composedAt, position, composedAt + added);
        else if (position > composedAt)
            position += added - composedSize;
    }
    if (position >= 0)
        change([&] { selectWordAt(position); });
    tripleClick_.start(QApplication::doubleClickInterval(), this);
    tripleClickAt_ = event->position().toPoint();
}

void EditBox::focusInEvent(QFocusEvent *event)
{
    // Entered with the keyboard, the box selects all its text unless a part
    // of it is selected, as QLineEdit.
    const Qt::FocusReason reason = event->reason();
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) &&
        !hasSelectedText())
        selectAll();
    else
        updateMicroFocus();
    showCursorOnFocus();
    update();
}

void EditBox::showCursorOnFocus()
{
    // As QLineEdit: the cursor blinks from the start, and shows over a
    // selection only where the style says so.
    restartBlink();
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    if ((!hasSelectedText() && preedit_.isEmpty()) ||
        style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &panel, this))
        setCursorVisible(true);
}

void EditBox::focusOutEvent(QFocusEvent *event)
{
    // As QLineEdit: the selection goes with the focus, unless to a popup
    // or another window.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        deselect();
    setCursorVisible(false);
    blink_.stop();
    if ((reason != Qt::PopupFocusReason ||
         !(QApplication::activePopupWidget() && QApplication::activePopupWidget()->parentWidget() == this)) &&
        edited_) {
        edited_ = false;
        emit editingFinished();
    }
    QWidget::focusOutEvent(event);
}

void EditBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
        // QLineEdit's signals; the key goes on to the window.
        QInputMethod *inputMethod = QGuiApplication::inputMethod();
        inputMethod->commit();
        if (!(inputMethodHints() & Qt::ImhMultiLine))
            inputMethod->hide();
        emit returnPressed();
        edited_ = false;
        emit editingFinished();
        event->ignore();
        return;
    }
    change([&] { processKey(event); });
    if (event->isAccepted())
        restartBlink();
}

void EditBox::keyReleaseEvent(QKeyEvent *event)
{
    restartBlink();
    QWidget::keyReleaseEvent(event);
}

void EditBox::inputMethodEvent(QInputMethodEvent *event)
{
    if (readOnly_) {
        event->ignore();
        return;
    }
    // As QLineEdit takes an input method's event: what it composes
    // replaces the selection, the committed text goes in at the cursor.
    change([&] {
        const QString commit = event->commitString();
        if (!commit.isEmpty() || event->preeditString() != preedit_ || event->replacementLength() > 0)
            removeSelected();
        qsizetype cursor = cursor_;
        if (event->replacementStart() <= 0)
            cursor += commit.size() - qMin<qsizetype>(-event->replacementStart(), event->replacementLength());
        cursor_ = qBound<qsizetype>(0, cursor_ + event->replacementStart(), text_.size());
        anchor_ = cursor_;
        // A replacement that reaches past the end of the text (the
        // selection it was meant for gone) replaces nothing, as in
        // QLineEdit.
        if (event->replacementLength() > 0 && cursor_ + event->replacementLength() <= text_.size()) {
            anchor_ = cursor_ + event->replacementLength();
            removeSelected();
        }
        if (!commit.isEmpty())
            insertText(commit);
        else
            cursor_ = anchor_ = qBound<qsizetype>(0, cursor, text_.size());
        for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
            if (attribute.type == QInputMethodEvent::Selection) {
                cursor_ = qBound(qsizetype(0), qsizetype(attribute.start + attribute.length), text_.size());
                anchor_ = attribute.length ? qBound(qsizetype(0), qsizetype(attribute.start), text_.size()) : cursor_;
            }
        }
        preedit_ = event->preeditString();
        preeditCursor_ = preedit_.size();
        hideCursor_ = false;
        preeditFormats_.clear();
        for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
            if (attribute.type == QInputMethodEvent::Cursor) {
                preeditCursor_ = attribute.start;
                hideCursor_ = !attribute.length;
            } else if (attribute.type == QInputMethodEvent::TextFormat) {
                const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
                if (format.isValid())
                    preeditFormats_.append({attribute.start, attribute.length, format});
            }
        }
        shown_.reset();
    });
    event->accept();
}

void EditBox::commitPreedit()
{
    // As QLineEdit: the input method is asked to commit; what it still
    // composes then goes.
    if (preedit_.isEmpty())
        return;
    QGuiApplication::inputMethod()->commit();
    if (preedit_.isEmpty())
        return;
    preedit_.clear();
    preeditCursor_ = 0;
    hideCursor_ = false;
    preeditFormats_.clear();
    shown_.reset();
    update();
}

void EditBox::contextMenuEvent(QContextMenuEvent *event)
{
    // Qt's own menu, in its words and order, made by a QLineEdit standing
    // in for the box; its entries act on this box.
    QLineEdit standIn;
    standIn.setReadOnly(readOnly_);
    QMenu *menu = standIn.createStandardContextMenu();
    if (!menu)
        return;
    menu->setParent(this, menu->windowFlags());
    const bool selected = hasSelectedText();
    for (QAction *action : menu->actions()) {
        const QString name = action->text().section(u'\t', 0, 0);
        const auto actAs = [&](bool enabled, auto &&act) {
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            action->setEnabled(enabled);
            connect(action, &QAction::triggered, this, act);
        };
        if (QMenu *controls = action->menu()) {
            // Qt's menu of Unicode control characters, in the order it lists
            // them.
            static constexpr char16_t kControls[] = {0x200e, 0x200f, 0x200d, 0x200c, 0x200b, 0x202a, 0x202b,
                                                     0x202d, 0x202e, 0x202c, 0x2066, 0x2067, 0x2068, 0x2069};
            const QList<QAction *> characters = controls->actions();
            for (qsizetype i = 0; i < characters.size() && i < qsizetype(std::size(kControls)); ++i) {
                QObject::disconnect(characters[i], &QAction::triggered, nullptr, nullptr);
                const QString character = QChar(kControls[i]);
                connect(characters[i], &QAction::triggered, this, [this, character] { insert(character); });
            }
        } else if (name == QLineEdit::tr("&Undo")) {
            actAs(isUndoAvailable(), [this] { undo(); });
        } else if (name == QLineEdit::tr("&Redo")) {
            actAs(isRedoAvailable(), [this] { redo(); });
        } else if (name == QLineEdit::tr("Cu&t")) {
            actAs(!readOnly_ && selected, [this] { cut(); });
        } else if (name == QLineEdit::tr("&Copy")) {
            actAs(selected, [this] { copy(); });
        } else if (name == QLineEdit::tr("&Paste")) {
            actAs(!readOnly_ && !QGuiApplication::clipboard()->text().isEmpty(), [this] { paste(); });
        } else if (name == QLineEdit::tr("Delete")) {
            actAs(!readOnly_ && selected, [this] {
                if (!hasSelectedText())
                    return;
                change([this] {
                    removeSelected();
                    separate_ = true;
                });
            });
        } else if (name == QLineEdit::tr("Select All")) {
            actAs(!text_.isEmpty() && !(selectionFrom() == 0 && selectionTo() == text_.size()),
                  [this] { selectAll(); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void EditBox::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void EditBox::dragMoveEvent(QDragMoveEvent *event)
{
    if (readOnly_ || !event->mimeData()->hasFormat(QStringLiteral("text/plain")))
        return;
    event->acceptProposedAction();
    mapsOntoWindow();
    const qsizetype position = positionAt(event->position().x());
    change([&] { moveTo(position, false); });
    cursorVisible_ = true;
    update();
}

void EditBox::dragLeaveEvent(QDragLeaveEvent *)
{
    setCursorVisible(false);
}

void EditBox::dropEvent(QDropEvent *event)
{
    const QString dropped = event->mimeData()->text();
    if (dropped.isNull() || readOnly_) {
        event->ignore();
        update();
        return;
    }
    mapsOntoWindow();
    const qsizetype position = positionAt(event->position().x());
    const QString line = firstLineOf(dropped);
    // Only the first line goes in: a source told of a move would delete the
    // rest with it. One that cannot copy keeps its text.
    if (line.size() < dropped.size() && event->dropAction() != Qt::CopyAction) {
        if (!(event->possibleActions() & Qt::CopyAction)) {
            event->ignore();
            setCursorVisible(false);
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
    change([&] {
        moveTo(position, false);
        insertText(line);
    });
    setCursorVisible(false);
}

// The edits. Each changes the state as QLineEdit changes its own, and
// records what it replaced for undo, grouped as QLineEdit groups it.

template <typename Change> void EditBox::change(Change &&edit, bool edited)
{
    const qsizetype oldCursor = cursor_;
    const qsizetype oldFrom = selectionFrom();
    const qsizetype oldTo = selectionTo();
    textChangedInEdit_ = false;
    edit();
    if (textChangedInEdit_) {
        textChangedInEdit_ = false;
        if (edited) {
            edited_ = true;
            emit textEdited(text_);
        }
        emit textChanged(text_);
    }
    const qsizetype newFrom = selectionFrom();
    const qsizetype newTo = selectionTo();
    if ((oldFrom != oldTo || newFrom != newTo) && (oldFrom != newFrom || oldTo != newTo)) {
        // The cursor shows with a selection only where the style blinks it.
        if (preedit_.isEmpty()) {
            QStyleOptionFrame panel;
            initStyleOption(&panel);
            setCursorVisible(newFrom != newTo
                                 ? style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &panel, this)
                                 : hasFocus());
        }
        emit selectionChanged();
        if (QAccessible::isActive()) {
            QAccessibleTextSelectionEvent event(this, int(newFrom), int(newTo));
            event.setCursorPosition(int(cursor_));
            QAccessible::updateAccessibility(&event);
        }
    }
    if (oldCursor != cursor_) {
        emit cursorPositionChanged(int(oldCursor), int(cursor_));
        if (QAccessible::isActive() && newFrom == newTo) {
            QAccessibleTextCursorEvent event(this, int(cursor_));
            QAccessible::updateAccessibility(&event);
        }
    }
    // The input method hears where the cursor went, as from QLineEdit.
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

void EditBox::replace(qsizetype from, qsizetype to, const QString &with, Kind joins, Kind ends)
{
    // QLineEdit's maximum length, the one place it shortens a text.
    const qsizetype room = qMax<qsizetype>(0, maxLength_ - (text_.size() - (to - from)));
    Step step{from, text_.sliced(from, to - from), with.size() > room ? with.first(room) : with};
    if (step.removed.isEmpty() && step.inserted.isEmpty())
        return;
    const qsizetype chars = step.removed.size() + step.inserted.size();
    text_.replace(from, to - from, step.inserted);
    textReplaced(from);
    shown_.reset();
    textChangedInEdit_ = true;
    tellTools(step);

    while (qsizetype(history_.size()) > done_) {
        historyChars_ -= history_.back().chars;
        history_.pop_back();
    }
    if (separate_ && done_ > 0 && !history_[done_ - 1].closed) {
        history_[done_ - 1].closed = true;
        history_[done_ - 1].cursorAfter = cursor_;
        history_[done_ - 1].anchorAfter = anchor_;
    }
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
        group.cursorBefore = cursor_;
        group.anchorBefore = anchor_;
        group.last = ends;
        group.chars = chars;
        history_.push_back(std::move(group));
        ++done_;
    }
    historyChars_ += chars;
    trimHistory();
}

void EditBox::insertText(const QString &with)
{
    const qsizetype from = selectionFrom();
    const qsizetype to = selectionTo();
    const qsizetype before = text_.size();
    if (from < to) {
        // A removed selection starts an undo step of its own, as in QLineEdit.
        separate_ = true;
        replace(from, to, with, Kind::Selection, with.isEmpty() ? Kind::Selection : Kind::Insert);
    } else {
        replace(from, to, with, Kind::Insert, Kind::Insert);
    }
    cursor_ = anchor_ = from + (text_.size() - before + (to - from));
}

void EditBox::removeSelected()
{
    const qsizetype from = selectionFrom();
    const qsizetype to = selectionTo();
    if (from == to)
        return;
    separate_ = true;
    replace(from, to, QString(), Kind::Selection, Kind::Selection);
    cursor_ = anchor_ = from;
}

void EditBox::backspaceOnce()
{
    if (hasSelectedText()) {
        removeSelected();
        return;
    }
    if (cursor_ == 0)
        return;
    // One code unit, or both halves of a surrogate pair, as QLineEdit.
    qsizetype from = cursor_ - 1;
    if (from > 0 && text_.at(from).isLowSurrogate() && text_.at(from - 1).isHighSurrogate())
        --from;
    replace(from, cursor_, QString(), Kind::Remove, Kind::Remove);
    cursor_ = anchor_ = from;
}

void EditBox::deleteOnce()
{
    if (hasSelectedText()) {
        removeSelected();
        return;
    }
    replace(cursor_, nextCharacter(text_, cursor_), QString(), Kind::Delete, Kind::Delete);
}

void EditBox::moveTo(qsizetype position, bool mark)
{
    commitPreedit();
    position = qBound<qsizetype>(0, position, text_.size());
    if (position != cursor_)
        separate_ = true;
    if (!mark)
        anchor_ = position;
    cursor_ = position;
}

void EditBox::selectWordAt(qsizetype position)
{
    // As QLineEdit: from the word's start that the character after the
    // pointer belongs to, to the end of that word without the spaces after.
    const qsizetype next = qMin(position + 1, text_.size());
    const qsizetype start = previousWord(text_, next);
    moveTo(start, false);
    qsizetype end = nextWord(text_, start);
    while (end > position && end > 0 && text_.at(end - 1).isSpace())
        --end;
    moveTo(end, true);
}

void EditBox::undoOnce()
{
    if (!isUndoAvailable())
        return;
    const Group &group = history_[--done_];
    for (auto step = group.steps.rbegin(); step != group.steps.rend(); ++step) {
        text_.replace(step->at, step->inserted.size(), step->removed);
        textReplaced(step->at);
        tellTools({step->at, step->inserted, step->removed});
    }
    cursor_ = group.cursorBefore;
    anchor_ = group.anchorBefore;
    shown_.reset();
    textChangedInEdit_ = true;
}

void EditBox::redoOnce()
{
    if (!isRedoAvailable())
        return;
    const Group &group = history_[done_++];
    for (const Step &step : group.steps) {
        text_.replace(step.at, step.removed.size(), step.inserted);
        textReplaced(step.at);
        tellTools(step);
    }
    // Where the cursor and selection stood when the next step began, as
    // QLineEdit keeps them, or at the end of what was done again.
    if (group.closed) {
        cursor_ = group.cursorAfter;
        anchor_ = group.anchorAfter;
    } else {
        cursor_ = anchor_ = group.steps.back().at + group.steps.back().inserted.size();
    }
    shown_.reset();
    textChangedInEdit_ = true;
}

void EditBox::pasteText(const QString &pasted)
{
    const QString line = firstLineOf(pasted);
    if (line.isEmpty() && !hasSelectedText())
        return;
    // A paste is an undo step of its own.
    separate_ = true;
    insertText(line);
    separate_ = true;
}

void EditBox::copyTo(QClipboard::Mode mode) const
{
    if (hasSelectedText() && (mode == QClipboard::Clipboard || QGuiApplication::clipboard()->supportsSelection()))
        QGuiApplication::clipboard()->setText(selectedText(), mode);
}

void EditBox::processKey(QKeyEvent *event)
{
    // QLineEdit's keys, in QLineEdit's order of precedence.
    const bool selected = hasSelectedText();
    const bool leftToRight = textDirection() == Qt::LeftToRight;
    const auto step = [&](bool mark, int steps) {
        moveTo(steps > 0 ? nextCharacter(text_, cursor_) : previousCharacter(text_, cursor_), mark);
    };
    const auto wordForward = [&](bool mark) { moveTo(nextWord(text_, cursor_), mark); };
    const auto wordBackward = [&](bool mark) { moveTo(previousWord(text_, cursor_), mark); };
    bool unknown = false;
    if (event->matches(QKeySequence::Undo)) {
        if (!readOnly_)
            undoOnce();
    } else if (event->matches(QKeySequence::Redo)) {
        if (!readOnly_)
            redoOnce();
    } else if (event->matches(QKeySequence::SelectAll)) {
        cursor_ = anchor_ = 0;
        moveTo(text_.size(), true);
    } else if (event->matches(QKeySequence::Copy)) {
        copyTo(QClipboard::Clipboard);
    } else if (event->matches(QKeySequence::Paste)) {
        if (!readOnly_)
            pasteText(QGuiApplication::clipboard()->text(pasteMode(event)));
    } else if (event->matches(QKeySequence::Cut)) {
        if (!readOnly_ && selected) {
            copyTo(QClipboard::Clipboard);
            deleteOnce();
        }
    } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
        if (!readOnly_) {
            commitPreedit();
            anchor_ = cursor_;
            cursor_ = text_.size();
            copyTo(QClipboard::Clipboard);
            deleteOnce();
        }
    } else if (event->matches(QKeySequence::MoveToStartOfLine) || event->matches(QKeySequence::MoveToStartOfBlock)) {
        moveTo(0, false);
    } else if (event->matches(QKeySequence::MoveToEndOfLine) || event->matches(QKeySequence::MoveToEndOfBlock)) {
        moveTo(text_.size(), false);
    } else if (event->matches(QKeySequence::SelectStartOfLine) || event->matches(QKeySequence::SelectStartOfBlock)) {
        moveTo(0, true);
    } else if (event->matches(QKeySequence::SelectEndOfLine) || event->matches(QKeySequence::SelectEndOfBlock)) {
        moveTo(text_.size(), true);
    } else if (event->matches(QKeySequence::MoveToNextChar)) {
        if (selected && !windowsKeys())
            moveTo(selectionTo(), false);
        else
            step(false, leftToRight ? 1 : -1);
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        step(true, leftToRight ? 1 : -1);
    } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
        if (selected && !windowsKeys())
            moveTo(selectionFrom(), false);
        else
            step(false, leftToRight ? -1 : 1);
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        step(true, leftToRight ? -1 : 1);
    } else if (event->matches(QKeySequence::MoveToNextWord)) {
        leftToRight ? wordForward(false) : wordBackward(false);
    } else if (event->matches(QKeySequence::MoveToPreviousWord)) {
        leftToRight ? wordBackward(false) : wordForward(false);
    } else if (event->matches(QKeySequence::SelectNextWord)) {
        leftToRight ? wordForward(true) : wordBackward(true);
    } else if (event->matches(QKeySequence::SelectPreviousWord)) {
        leftToRight ? wordBackward(true) : wordForward(true);
    } else if (event->matches(QKeySequence::Delete)) {
        if (!readOnly_)
            deleteOnce();
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        // A word more, from a selection too, and what is selected then, as
        // Qt 6.4's QLineEdit: forwards, the next character if that leaves
        // nothing selected; backwards, nothing then.
        if (!readOnly_) {
            wordForward(true);
            deleteOnce();
        }
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        if (!readOnly_) {
            wordBackward(true);
            if (hasSelectedText())
                deleteOnce();
        }
    } else if (event->matches(QKeySequence::DeleteCompleteLine)) {
        if (!readOnly_) {
            commitPreedit();
            anchor_ = 0;
            cursor_ = text_.size();
            copyTo(QClipboard::Clipboard);
            deleteOnce();
        }
    } else if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_Backspace) {
            if (!readOnly_) {
                wordBackward(true);
                deleteOnce();
            }
        } else {
            unknown = true;
        }
    } else if (event->key() == Qt::Key_Backspace) {
        if (!readOnly_)
            backspaceOnce();
    } else {
        unknown = true;
    }

    if (unknown && !readOnly_ && typesText(event)) {
        insertText(event->text());
        event->accept();
        return;
    }
    if (unknown) {
        event->ignore();
        return;
    }
    copyTo(QClipboard::Selection);
    event->accept();
}

void EditBox::replaceForTools(qsizetype from, qsizetype to, const QString &with)
{
    if (readOnly_)
        return;
    const qsizetype size = text_.size();
    from = qBound<qsizetype>(0, from, size);
    to = qBound(from, to, size);
    change([&] {
        moveTo(from, false);
        moveTo(to, true);
        separate_ = true;
        insertText(with);
        separate_ = true;
    });
}

void EditBox::selectForTools(qsizetype anchor, qsizetype cursor)
{
    const qsizetype size = text_.size();
    change([&] {
        moveTo(qBound<qsizetype>(0, anchor, size), false);
        moveTo(qBound<qsizetype>(0, cursor, size), true);
    });
}
