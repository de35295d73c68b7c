#pragma once

#include <QBasicTimer>
#include <QClipboard>
#include <QLineEdit>
#include <QTextLayout>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

// An edit box that stays quick whatever length of text it holds.
//
// QLineEdit lays out and draws its whole text on every repaint, and after
// every change it lays out and shapes all of it again and works out the
// character boundaries of all of it for the next cursor move; its undo
// history keeps one entry per character typed or pasted. A text of a few
// million characters makes each key take the better part of a second.
//
// Up to kWholeLayoutLimit characters the box is QLineEdit, untouched. Past
// it the box draws only a window of the text around the cursor, and once
// the user's own edit (a key, a paste, the menu, the input method, a drop,
// the middle button) makes or finds the text longer than the limit, the box
// keeps the text itself: its own text, cursor, selection and undo history,
// with the keys, menu and clipboard acting as QLineEdit's do, every step
// bounded by the window or by one pass over the text. QLineEdit meanwhile
// keeps the last short state it had, with its own history below ours: an
// undo past our first long edit gives it back. Typing that makes the text
// long goes on with QLineEdit's run of typing where nothing parted them:
// one undo takes back both, one redo does both again. When an edit brings
// the text back to the limit or under, QLineEdit gets it again in one step, once
// the edit that made it short is over (the cursor moved): QLineEdit could not
// take a run of typing or Backspace over into its own undo history. An undo
// from that short text back into ours takes over what QLineEdit could redo
// there, so that a redo brings the short text's later edits back.
//
// The text is read with fullText(); QLineEdit::text() and the other
// QLineEdit accessors describe QLineEdit's own state, which is the whole
// truth only while keepsText() is false. A program's QLineEdit::setText()
// that changes QLineEdit's text ends a kept one (the program means the text
// it sets); one that sets the very text QLineEdit already has changes
// nothing, as it does in QLineEdit.
class EditBox : public QLineEdit {
    Q_OBJECT

public:
    // Up to this many characters QLineEdit draws the text itself: it costs
    // well under a millisecond a repaint. More than any box can show at once.
    static constexpr qsizetype kWholeLayoutLimit = 4096;

    explicit EditBox(QWidget *parent = nullptr);
    ~EditBox() override;

    // The whole text the box holds, whoever keeps it.
    QString fullText() const;
    // Where the cursor and the other end of the selection stand in it.
    qsizetype fullCursor() const;
    qsizetype fullAnchor() const;
    // True while this box, not QLineEdit, keeps the text.
    bool keepsText() const { return long_.has_value(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class EditBoxAccessible;
    struct Shown;
    // A text with its cursor; the selection runs from anchor to cursor.
    struct State {
        QString text;
        qsizetype cursor = 0;
        qsizetype anchor = 0;
    };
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
        // It went on with the run of typing QLineEdit's last step holds:
        // undone, that step is undone with it, and done again before it.
        bool afterQt = false;
    };

    QString current() const;
    qsizetype cursorAt() const;
    qsizetype anchorAt() const;
    qsizetype selectionFrom() const { return qMin(cursorAt(), anchorAt()); }
    qsizetype selectionTo() const { return qMax(cursorAt(), anchorAt()); }
    bool drawsWindow() const { return long_ || current().size() > kWholeLayoutLimit; }
    bool mapsOntoWindow();
    QRect lineRect() const;
    void layOutWindow();
    qsizetype positionAt(qreal x) const;
    void selectTo(qsizetype position);
    void restartBlink();

    // Runs an edit or a move on the state, whoever keeps it, then gives the
    // text to whoever should keep it and signals what changed as QLineEdit
    // does.
    template <typename Change> void change(Change &&edit);
    // Whether an edit that replaces the selection with `added` characters
    // leaves QLineEdit's hands: the text is or gets longer than the limit.
    bool outgrowsQt(qsizetype added) const;
    void takeFromQt();
    bool undoable() const;
    bool redoable() const;
    bool redoesAcrossJunction() const;
    void adoptQtRedo();
    void redoAcrossJunction();

    // The edits, on a state being changed, as QLineEdit's own.
    void replace(State &state, qsizetype from, qsizetype to, const QString &with, Kind joins, Kind ends);
    void insertInto(State &state, const QString &with);
    void removeSelected(State &state);
    void backspaceIn(State &state);
    void deleteIn(State &state);
    void moveTo(State &state, qsizetype position, bool mark);
    void selectAllOf(State &state);
    void undoOn(State &state);
    void redoOn(State &state);
    void pasteInto(State &state, const QString &pasted);
    void copyOf(const State &state, QClipboard::Mode mode) const;
    void processKey(State &state, QKeyEvent *event);
    void clearHistory();
    void trimHistory();
    void tellTools(const Step &step);
    // What assistive tools do to the text, through this box's edits.
    void replaceForTools(qsizetype from, qsizetype to, const QString &with);
    void selectForTools(qsizetype anchor, qsizetype cursor);

    // The text QLineEdit edits while it holds the text; this box's own once
    // it is long.
    std::optional<State> long_;
    // What the input method composes, shown at the cursor.
    QString preedit_;
    // Undo history: done_ groups applied, the rest undone.
    std::deque<Group> history_;
    qsizetype done_ = 0;
    qsizetype historyChars_ = 0;
    // The cursor moved since the last edit: the next starts a group.
    bool separate_ = false;
    // The short text where QLineEdit's history meets ours.
    QString junction_;
    // QLineEdit's last step is a run of typing that nothing has parted
    // since: typing that makes the text long goes on with it.
    bool qtTyping_ = false;
    // The undo under way takes back QLineEdit's last step too.
    bool undoQtToo_ = false;
    // Set while this box changes QLineEdit's text itself.
    bool handing_ = false;
    bool textChangedInEdit_ = false;

    // The window of text last laid out, and where it stands in the box.
    std::unique_ptr<Shown> shown_;
    // The first character at the box's left edge, as QLineEdit keeps its
    // horizontal scroll: moved only as far as the cursor needs.
    qsizetype firstShown_ = 0;
    qreal firstOffset_ = 0;
    qsizetype dragAnchor_ = -1;
    // Running for the double-click interval after a double click: a press
    // near where it was selects the whole text, as QLineEdit's does.
    QBasicTimer tripleClick_;
    QPoint tripleClickAt_;
    QObject *lineControl_ = nullptr;
    QBasicTimer blink_;
    bool blinkOn_ = true;
};
