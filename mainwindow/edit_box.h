#pragma once

#include <QBasicTimer>
#include <QClipboard>
#include <QTextLayout>
#include <QWidget>

#include <deque>
#include <memory>
#include <vector>

class QStyleOptionFrame;

// A one-line edit box that stays quick whatever length of text it holds, and
// answers the keyboard, the mouse, the clipboard, drops, the input method and
// assistive tools as Qt's QLineEdit does.
//
// QLineEdit lays out and draws its whole text on every repaint, and after
// every change it shapes all of it again and works out the character
// boundaries of all of it for the next cursor move; its undo history keeps
// one entry per character typed or pasted. A text of a few million
// characters makes each key take the better part of a second. This box is a
// widget of its own, not a QLineEdit: it keeps its text, cursor, selection
// and undo history itself, at any length, so that text() is the text for
// every caller. It lays out the whole text up to a few thousand characters,
// as QLineEdit does, and past that a window of it round the cursor: every
// step is bounded by the window or by one pass over the text.
//
// Where QLineEdit goes wrong the box does not follow it: its redo puts back
// no selection from -1 and no cursor one off, a click while an input method
// composes lands on the character clicked, and the cursor never stands past
// the end of the text. One difference is by design: a paste (or a drop)
// stops at its first line break, as a one-line box does on the desktop the
// window was designed for, so that "648\r\n" from a spreadsheet cell is 648.
class EditBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged USER true)
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition)
    Q_PROPERTY(QString selectedText READ selectedText)
    Q_PROPERTY(bool undoAvailable READ isUndoAvailable)
    Q_PROPERTY(bool redoAvailable READ isRedoAvailable)

public:
    explicit EditBox(QWidget *parent = nullptr);
    ~EditBox() override;

    // As QLineEdit's: setText() ends the undo history and puts the cursor
    // at the end; a text longer than maxLength() is cut to it.
    QString text() const { return text_; }
    void setText(const QString &text);
    int maxLength() const { return maxLength_; }
    void setMaxLength(int length);
    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);

    int cursorPosition() const { return int(cursor_); }
    void setCursorPosition(int position);
    bool hasSelectedText() const { return cursor_ != anchor_; }
    QString selectedText() const;
    // The selection's first character, or -1 without one.
    int selectionStart() const { return hasSelectedText() ? int(qMin(cursor_, anchor_)) : -1; }
    int selectionLength() const { return int(qAbs(cursor_ - anchor_)); }
    void setSelection(int start, int length);
    void selectAll();
    void deselect();
    // The character under a point of the box.
    int cursorPositionAt(const QPoint &position);

    // As a user's edit: replaces the selection, one undo step with the
    // typing it follows.
    void insert(const QString &text);
    bool isUndoAvailable() const;
    bool isRedoAvailable() const;
    void undo();
    void redo();
    void cut();
    void copy() const;
    void paste();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void textChanged(const QString &text);
    void textEdited(const QString &text);
    void cursorPositionChanged(int oldPosition, int newPosition);
    void selectionChanged();
    void returnPressed();
    void editingFinished();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class EditBoxAccessible;
    struct Shown;
    // One replacement: removed stood at `at` and inserted stands there now.
    struct Step {
        qsizetype at = 0;
        QString removed;
        QString inserted;
    };
    // What one undo takes back, grouped as QLineEdit groups its commands:
    // a run of typing, of Backspace or of Delete, or a removed selection
    // with what followed it, up to the next cursor move.
    enum class Kind { Insert, Remove, Delete, Selection };
    struct Group {
        std::vector<Step> steps;
        qsizetype cursorBefore = 0;
        qsizetype anchorBefore = 0;
        Kind last = Kind::Insert;
        qsizetype chars = 0;
        bool closed = false; // a cursor move followed: nothing joins it
        // Where the cursor and the selection stood when the next step began
        // after that move: a redo puts them back there, as QLineEdit does.
        qsizetype cursorAfter = 0;
        qsizetype anchorAfter = 0;
    };

    qsizetype selectionFrom() const { return qMin(cursor_, anchor_); }
    qsizetype selectionTo() const { return qMax(cursor_, anchor_); }
    void initStyleOption(QStyleOptionFrame *option) const;
    QRect contentsRectForText() const;
    QRect lineRect() const;
    Qt::LayoutDirection textDirection() const;
    void layOutWindow(bool forPaint);
    bool mapsOntoWindow();
    qsizetype positionAt(qreal x);
    qsizetype textPositionAt(qreal x);
    bool mouseForInputMethod(QMouseEvent *event);

    // Runs an edit or a move, then tells whoever listens what changed, as
    // QLineEdit does.
    template <typename Change> void change(Change &&edit, bool edited = true);
    void setCursorVisible(bool visible);
    void restartBlink();
    void showCursorOnFocus();
    void commitPreedit();

    // The edits, as QLineEdit's own.
    void replace(qsizetype from, qsizetype to, const QString &with, Kind joins, Kind ends);
    void insertText(const QString &with);
    void removeSelected();
    void backspaceOnce();
    void deleteOnce();
    void moveTo(qsizetype position, bool mark);
    void selectWordAt(qsizetype position);
    void undoOnce();
    void redoOnce();
    void pasteText(const QString &pasted);
    void copyTo(QClipboard::Mode mode) const;
    void processKey(QKeyEvent *event);
    void clearHistory();
    void trimHistory();
    void textReplaced(qsizetype at);
    void tellTools(const Step &step);
    // What assistive tools do to the text, through this box's edits.
    void replaceForTools(qsizetype from, qsizetype to, const QString &with);
    void selectForTools(qsizetype anchor, qsizetype cursor);

    QString text_;
    qsizetype cursor_ = 0;
    qsizetype anchor_ = 0; // the selection runs from anchor_ to cursor_
    int maxLength_ = 32767;
    bool readOnly_ = false;
    // What the input method composes, shown at the cursor.
    QString preedit_;
    qsizetype preeditCursor_ = 0;
    bool hideCursor_ = false;
    QList<QTextLayout::FormatRange> preeditFormats_; // from its start

    // Undo history: done_ groups applied, the rest undone.
    std::deque<Group> history_;
    qsizetype done_ = 0;
    qsizetype historyChars_ = 0;
    // The cursor moved since the last edit: the next starts a group.
    bool separate_ = false;
    bool textChangedInEdit_ = false;
    // Edited since editingFinished() was last emitted.
    bool edited_ = false;

    // The text's direction, as QString::isRightToLeft() tells it, found by a
    // scan kept over edits after the first strong character: so many
    // characters from the start hold none outside isolates, which stand so
    // deep at their end; or a strong one stands at directionScanned_.
    mutable qsizetype directionScanned_ = 0;
    mutable int directionLevel_ = 0;
    mutable qsizetype directionFirstIsolate_ = -1; // in what was scanned

    mutable Qt::LayoutDirection directionFound_ = Qt::LayoutDirectionAuto;

    // The window of text last laid out, and where it stands in the box.
    std::unique_ptr<Shown> shown_;
    // The first character at the box's left edge, as QLineEdit keeps its
    // horizontal scroll: moved only as far as the cursor needs.
    qsizetype firstShown_ = 0;
    qreal firstOffset_ = 0;
    // And as QLineEdit keeps it, in pixels from the start of the window
    // last painted.
    qsizetype paintedStart_ = 0;
    qsizetype paintedEnd_ = 0;
    qsizetype paintedSize_ = 0;
    qreal scrollPixels_ = 0;
    bool cursorVisible_ = false;
    bool blinkOn_ = true;
    QBasicTimer blink_;
    QPoint pressedAt_;
    // Running for the double-click interval after a double click: a press
    // near where it was selects the whole text.
    QBasicTimer tripleClick_;
    QPoint tripleClickAt_;
};
