// The window's edit box against Qt's own QLineEdit, under Qt's offscreen
// platform: seeded random sequences of keys (word moves and deletes
// included), undo and redo, the clipboard, the mouse, the input method and
// drops, on random texts of 4,000 to 5,000 and of 100,000 characters (and a
// few short ones) with letters written right to left, combining marks, emoji
// sequences and control characters. After every step the two boxes hold the
// same text, cursor and selection, the same clipboard, offer the same undo
// and redo, and have told of the same changes.
//
// Where QLineEdit itself goes wrong, the sequence ends and the fault is
// counted under its name (see qtFault()); any other difference fails, with
// the seed that replays it:
//   FRETBOARD_EDIT_BOX_SEED=n fretboard_edit_box_against_qt_tests
// The default run is a few seconds; the build option FRETBOARD_LONG_SWEEPS
// runs a hundred times as many sequences.

#include "application.h"
#include "edit_box.h"
#include "edit_box_support.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <random>

#ifndef FRETBOARD_SWEEP_FACTOR
#define FRETBOARD_SWEEP_FACTOR 1
#endif

using fretboard::testing::BoxState;
using fretboard::testing::describe;
using fretboard::testing::stateOf;

namespace {

// What a box shows after one step, beside its text and selection.
struct Seen {
    BoxState state;
    QString clipboard;
    bool undo = false;
    bool redo = false;
    qsizetype changed = 0; // textChanged signals of the step
    qsizetype edited = 0;  // textEdited
    qsizetype selectionStart = 0; // as the box tells it (QLineEdit's may be -1 with a selection)
    bool operator==(const Seen &) const = default;
};

// One step, resolved against our box as it runs first: every choice (and
// every x of the mouse) is made then, and Qt's box gets the same.
struct Step {
    enum Kind { Key, Type, Clipboard, Mouse, InputMethod, Drop } kind = Key;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;        // typed, set on the clipboard, committed or dropped
    QString gesture;     // mouse: click, shift-click, double, triple, drag, middle
    int x = 0, x2 = 0;   // mouse and drop
    QString preedit;     // input method
    int replaceFrom = 0; // input method: replacement, relative to the cursor
    int replaceLength = 0;
    int selectFrom = -1; // input method: selection attribute, absolute
    int selectLength = 0;
    QString name() const;
};

QString Step::name() const
{
    switch (kind) {
    case Key:
        return QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString(QKeySequence::PortableText);
    case Type:
        return QStringLiteral("type \"%1\"").arg(text);
    case Clipboard:
        return QStringLiteral("clipboard \"%1\"").arg(text.left(20));
    case Mouse:
        return QStringLiteral("%1 at %2%3").arg(gesture).arg(x).arg(gesture == u"drag" ? QStringLiteral(" to %1").arg(x2) : QString());
    case InputMethod:
        return QStringLiteral("input method: commit \"%1\" preedit \"%2\" replace %3 %4 select %5 %6")
            .arg(text, preedit)
            .arg(replaceFrom)
            .arg(replaceLength)
            .arg(selectFrom)
            .arg(selectLength);
    case Drop:
        return QStringLiteral("drop \"%1\" at %2").arg(text.left(20)).arg(x);
    }
    return {};
}

// The pieces texts are made of: words and numbers, separators, spaces,
// letters written right to left, marks, emoji sequences, controls.
const QStringList &pieces()
{
    static const QStringList all = {
        QStringLiteral("648"), QStringLiteral("12.5"), QStringLiteral("mm"), QStringLiteral("abc"),
        QStringLiteral("x"), QStringLiteral("0x288"), QStringLiteral("Лады"), QStringLiteral(" "),
        QStringLiteral("  "), QStringLiteral("-"), QStringLiteral(", "), QStringLiteral("'"), QStringLiteral("/"),
        QStringLiteral("q_w"),
        QStringLiteral("\u05E9\u05DC\u05D5\u05DD"),           // Hebrew
        QStringLiteral("\u0645\u0631\u062D\u0628\u0627"),     // Arabic
        QStringLiteral("\u05D0 12"),
        QStringLiteral("e\u0301"), QStringLiteral("a\u0308\u0323"), // marks
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), // a family
        QStringLiteral("\U0001F44D\U0001F3FD"),                     // a skin tone
        QStringLiteral("\U0001F1FA\U0001F1E6"),                     // a flag
        QStringLiteral("1\uFE0F\u20E3"),                            // a keycap
        QStringLiteral("\U0001F600"),
        QStringLiteral("\t"), QStringLiteral("\u0001"), QStringLiteral("\u200E"), QStringLiteral("\u200F"),
        QStringLiteral("\u202E"), QStringLiteral("\u202C"), QStringLiteral("\u2067"), QStringLiteral("\u2069"),
        QStringLiteral("\u200B"), QStringLiteral("\u00A0"), QStringLiteral("\u2028"),
    };
    return all;
}

class Random {
public:
    explicit Random(quint64 seed) : engine_(seed) {}
    int below(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(engine_); }
    bool chance(int percent) { return below(100) < percent; }
    QString piece() { return pieces().at(below(int(pieces().size()))); }
    QString text(qsizetype size)
    {
        // Some texts start with a letter written right to left: their moves
        // go the other way.
        QString text = chance(25) ? QStringLiteral("\u05D0") : QString();
        while (text.size() < size)
            text += piece();
        return text;
    }

private:
    std::mt19937_64 engine_;
};

// The keys a user presses, with the modifiers that make them edit or move.
const QList<std::pair<int, Qt::KeyboardModifiers>> &keys()
{
    static const QList<std::pair<int, Qt::KeyboardModifiers>> all = {
        {Qt::Key_Left, {}},
        {Qt::Key_Right, {}},
        {Qt::Key_Left, Qt::ShiftModifier},
        {Qt::Key_Right, Qt::ShiftModifier},
        {Qt::Key_Left, Qt::ControlModifier},
        {Qt::Key_Right, Qt::ControlModifier},
        {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_Home, {}},
        {Qt::Key_End, {}},
        {Qt::Key_Home, Qt::ShiftModifier},
        {Qt::Key_End, Qt::ShiftModifier},
        {Qt::Key_Backspace, {}},
        {Qt::Key_Delete, {}},
        {Qt::Key_Backspace, Qt::ControlModifier},
        {Qt::Key_Delete, Qt::ControlModifier},
        {Qt::Key_Z, Qt::ControlModifier},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_Y, Qt::ControlModifier},
        {Qt::Key_A, Qt::ControlModifier},
        {Qt::Key_C, Qt::ControlModifier},
        {Qt::Key_X, Qt::ControlModifier},
        {Qt::Key_V, Qt::ControlModifier},
        {Qt::Key_Insert, Qt::ShiftModifier},
        {Qt::Key_Insert, Qt::ControlModifier},
        {Qt::Key_Delete, Qt::ShiftModifier},
        {Qt::Key_K, Qt::ControlModifier},
        {Qt::Key_U, Qt::ControlModifier},
        {Qt::Key_Escape, {}},
        {Qt::Key_Return, {}},
    };
    return all;
}

// Qt hands drop events only to the target of a drag it runs itself; the
// boxes' own handlers take them here.
struct Handlers : QWidget {
    using QWidget::dragMoveEvent;
    using QWidget::dropEvent;
};

// What of a pasted or dropped text the window's box takes, by design: the
// text up to its first line break. Qt's box is given that much.
QString firstLine(const QString &text)
{
    const auto lineBreak = [](QChar c) {
        return (c >= u'\n' && c <= u'\r') || c == u'\x85' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    };
    return text.first(std::find_if(text.cbegin(), text.cend(), lineBreak) - text.cbegin());
}

class AgainstQt : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stepsActAsInQtsOwnBox_data();
    void stepsActAsInQtsOwnBox();

private:
    bool pointerX(Random &random, const QString &composed, int *x);
    template <typename Box> Seen run(Box *box, const Step &step, const QString &clipboard);
    Step choose(Random &random, const QString &composed);
    static QString qtFault(const Step &step, const QString &composed, const QString &before, const Seen &ours,
                           const Seen &qt);

    std::unique_ptr<QWidget> window_;
    EditBox *ours_ = nullptr;
    QLineEdit *qt_ = nullptr;
    std::map<QString, int> faults_;
    QString mapsDiffer_;
    // The text is and has been short enough for the box to lay it out
    // whole, as QLineEdit does: the pointer maps alike everywhere. (Past
    // that, the box lays out a window round the cursor, and keeps where it
    // is scrolled as a character, not as QLineEdit's pixels from the start
    // of the text.)
    bool exactMaps_ = true;
    qsizetype steps_ = 0;
    qsizetype sequences_ = 0;
};

void AgainstQt::init()
{
    window_ = std::make_unique<QWidget>();
    window_->resize(200, 120);
    ours_ = new EditBox(window_.get());
    qt_ = new QLineEdit(window_.get());
    // The scale length box as the window has it.
    for (QWidget *box : {static_cast<QWidget *>(ours_), static_cast<QWidget *>(qt_)}) {
        QFont font = box->font();
        font.setPixelSize(11);
        box->setFont(font);
    }
    ours_->setGeometry(20, 10, 33, 21);
    qt_->setGeometry(20, 60, 33, 21);
    ours_->setMaxLength(2147483647);
    qt_->setMaxLength(2147483647);
    // Neither takes the focus from the other when clicked: the steps go to
    // each in turn.
    ours_->setFocusPolicy(Qt::NoFocus);
    qt_->setFocusPolicy(Qt::NoFocus);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void AgainstQt::cleanup()
{
    window_.reset();
}

bool AgainstQt::pointerX(Random &random, const QString &composed, int *x)
{
    // Where the pointer takes both boxes, painted, to the same place, and
    // a pixel either side too. A text laid out whole is laid out as Qt lays
    // it out: every place is the same.
    ours_->grab();
    qt_->grab();
    const int y = ours_->height() / 2;
    // (Qt's text layout may answer a place past the end of a text of
    // several directions, which QLineEdit passes on.)
    QList<int> ours, qts;
    for (int at = 0; at < ours_->width(); ++at) {
        ours << ours_->cursorPositionAt(QPoint(at, y));
        qts << qMin(qt_->cursorPositionAt(QPoint(at, y)), int(qt_->text().size()));
    }
    if (exactMaps_ && composed.isEmpty() && ours != qts) {
        QString both;
        for (qsizetype at = 0; at < ours.size(); ++at)
            both += QStringLiteral(" %1/%2").arg(ours[at]).arg(qts[at]);
        mapsDiffer_ = QStringLiteral("the pointer maps elsewhere (ours/Qt's from x = 0):") + both;
        return false;
    }
    QList<int> clear;
    for (int at = 1; at + 1 < ours_->width(); ++at) {
        if (ours[at] == qts[at] && ours[at - 1] == ours[at] && ours[at + 1] == ours[at] &&
            qts[at - 1] == qts[at] && qts[at + 1] == qts[at])
            clear << at;
    }
    if (clear.isEmpty())
        return false;
    *x = clear.at(random.below(int(clear.size())));
    return true;
}

Step AgainstQt::choose(Random &random, const QString &composed)
{
    const bool composing = !composed.isEmpty();
    EditBox *ours = ours_;
    // While an input method composes, the keys go to it: the next step is
    // its own, or a click.
    Step step;
    const int roll = composing ? (random.chance(80) ? 84 : 70) : random.below(100);
    const qsizetype size = ours->text().size();
    if (roll < 50) {
        const auto &[key, modifiers] = keys().at(random.below(int(keys().size())));
        step.kind = Step::Key;
        step.key = key;
        step.modifiers = modifiers;
    } else if (roll < 64) {
        step.kind = Step::Type;
        step.text = random.chance(70) ? random.piece().left(2) : random.piece();
    } else if (roll < 70) {
        step.kind = Step::Clipboard;
        switch (random.below(5)) {
        case 0:
            step.text = QStringLiteral("648\r\n");
            break;
        case 1:
            step.text = QStringLiteral("64\n8");
            break;
        case 2:
            step.text = random.text(random.below(3000));
            break;
        default:
            step.text = random.piece() + random.piece();
            break;
        }
    } else if (roll < 84) {
        static const QStringList gestures = {QStringLiteral("click"), QStringLiteral("shift-click"),
                                             QStringLiteral("double"), QStringLiteral("triple"),
                                             QStringLiteral("drag"), QStringLiteral("middle")};
        step.kind = Step::Mouse;
        step.gesture = gestures.at(random.below(int(gestures.size())));
        if (!pointerX(random, composed, &step.x) || !pointerX(random, composed, &step.x2))
            step.kind = Step::Key; // a key that does nothing: Escape
        step.key = Qt::Key_Escape;
    } else if (roll < 96) {
        step.kind = Step::InputMethod;
        const int form = random.below(5);
        if (form == 0 || form == 4)
            step.text = random.piece().left(3);
        if (form == 1 || form == 4)
            step.preedit = random.piece().left(3);
        if (form == 2) {
            step.text = random.piece().left(2);
            const qsizetype cursor = ours->cursorPosition();
            step.replaceFrom = -int(qMin<qsizetype>(cursor, random.below(4)));
            step.replaceLength = int(qMin<qsizetype>(size - (cursor + step.replaceFrom), random.below(4)));
        }
        if (form == 3) {
            step.selectFrom = random.below(int(size) + 1);
            step.selectLength = int(qMin<qsizetype>(size - step.selectFrom, random.below(5)));
            if (random.chance(50) && step.selectLength > 0) {
                step.selectFrom += step.selectLength;
                step.selectLength = -step.selectLength;
            }
        }
    } else {
        step.kind = Step::Drop;
        step.text = random.chance(30) ? QStringLiteral("57\r\n9") : random.piece();
        if (!pointerX(random, composed, &step.x)) {
            step.kind = Step::Key;
            step.key = Qt::Key_Escape;
        }
    }
    return step;
}

template <typename Box> Seen AgainstQt::run(Box *box, const Step &step, const QString &shared)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->text() != shared)
        clipboard->setText(shared);
    // What the window's box takes of a paste, by design, Qt's is given:
    // until the step sets the clipboard itself.
    const QString full = clipboard->text();
    const bool cut = std::is_same_v<Box, QLineEdit> && firstLine(full) != full;
    if (cut)
        clipboard->setText(firstLine(full));
    QSignalSpy copied(clipboard, &QClipboard::dataChanged);
    QSignalSpy changed(box, &Box::textChanged);
    QSignalSpy edited(box, &Box::textEdited);
    const int y = box->height() / 2;
    switch (step.kind) {
    case Step::Key:
        QTest::keyClick(box, Qt::Key(step.key), step.modifiers);
        break;
    case Step::Type:
        // One key event for a whole character, as an emoji comes.
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, step.text, Qt::NoModifier);
        break;
    case Step::Clipboard:
        clipboard->setText(std::is_same_v<Box, QLineEdit> ? firstLine(step.text) : step.text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        clipboard->setText(step.text);
        break;
    case Step::Mouse: {
        const QPoint at(step.x, y);
        if (step.gesture == u"click") {
            QTest::mouseClick(box, Qt::LeftButton, {}, at);
        } else if (step.gesture == u"shift-click") {
            QTest::mouseClick(box, Qt::LeftButton, Qt::ShiftModifier, at);
        } else if (step.gesture == u"double") {
            QTest::mouseClick(box, Qt::LeftButton, {}, at);
            QTest::mouseDClick(box, Qt::LeftButton, {}, at);
        } else if (step.gesture == u"triple") {
            QTest::mouseClick(box, Qt::LeftButton, {}, at);
            QTest::mouseDClick(box, Qt::LeftButton, {}, at);
            QTest::mouseRelease(box, Qt::LeftButton, {}, at);
            QTest::mouseClick(box, Qt::LeftButton, {}, at);
        } else if (step.gesture == u"drag") {
            QTest::mousePress(box, Qt::LeftButton, {}, at);
            QTest::mouseMove(box, QPoint(step.x2, y));
            QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(step.x2, y));
        } else {
            QTest::mouseClick(box, Qt::MiddleButton, {}, at);
        }
        break;
    }
    case Step::InputMethod: {
        QList<QInputMethodEvent::Attribute> attributes;
        if (step.selectFrom >= 0)
            attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Selection, step.selectFrom, step.selectLength,
                                                       QVariant());
        QInputMethodEvent event(step.preedit, attributes);
        event.setCommitString(step.text, step.replaceFrom, step.replaceLength);
        QCoreApplication::sendEvent(box, &event);
        break;
    }
    case Step::Drop: {
        QMimeData data;
        data.setText(std::is_same_v<Box, QLineEdit> ? firstLine(step.text) : step.text);
        const QPoint at(step.x, y);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        (box->*static_cast<void (QWidget::*)(QDragMoveEvent *)>(&Handlers::dragMoveEvent))(&move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        (box->*static_cast<void (QWidget::*)(QDropEvent *)>(&Handlers::dropEvent))(&drop);
        break;
    }
    }
    if (cut && copied.isEmpty())
        clipboard->setText(full);
    Seen seen;
    seen.state = stateOf(box);
    seen.clipboard = clipboard->text();
    seen.undo = box->isUndoAvailable();
    seen.redo = box->isRedoAvailable();
    seen.changed = changed.size();
    seen.edited = edited.size();
    seen.selectionStart = box->selectionStart();
    return seen;
}

QString AgainstQt::qtFault(const Step &step, const QString &composed, const QString &before, const Seen &ours,
                           const Seen &qt)
{
    // Qt's text layout may answer a place past the end of a text of several
    // directions for a point; QLineEdit puts its cursor there.
    const qsizetype size = qt.state.text.size();
    if (step.kind == Step::Mouse && ours.state.text == qt.state.text && (qt.state.cursor > size || qt.state.anchor > size))
        return QStringLiteral("a click puts the cursor past the end of the text");
    // And a drop goes in there, the text padded with spaces up to it.
    if (step.kind == Step::Drop && qt.state.text.size() > ours.state.text.size() &&
        QString(qt.state.text).remove(u' ') == QString(ours.state.text).remove(u' '))
        return QStringLiteral("a drop past the end of the text pads it with spaces");
    // QLineEdit takes an insertion of nothing (a drop whose first line is
    // empty, an input method's empty commit) for a change of its text.
    if (ours.state == qt.state && qt.state.text == before && ours.changed == 0 && qt.changed > 0)
        return QStringLiteral("an insertion of nothing tells of a changed text");
    // QLineEdit maps a click onto its laid-out line, which holds what the
    // input method composes at the cursor, and takes that place for the
    // text's: a click after the composition lands as many characters
    // further on (past the end of the text at worst), and a drag from
    // there selects from the wrong place.
    if (step.kind == Step::Mouse && !composed.isEmpty() && ours.state.text == qt.state.text)
        return QStringLiteral("a click while the input method composes lands past the character clicked");
    // QLineEdit takes an input method's replacement that reaches past the
    // end of its text (the selection it replaced gone first) for a
    // selection, which it leaves over what was committed.
    if (step.kind == Step::InputMethod && step.replaceLength > 0 && ours.state.text == qt.state.text &&
        ours.state.cursor == qt.state.cursor && ours.state.anchor == ours.state.cursor &&
        qt.state.anchor == qt.state.cursor - step.text.size())
        return QStringLiteral("an input method's replacement past the end leaves what it committed selected");
    const bool redo = step.kind == Step::Key &&
                      ((step.key == Qt::Key_Y && step.modifiers == Qt::ControlModifier) ||
                       (step.key == Qt::Key_Z && step.modifiers == (Qt::ControlModifier | Qt::ShiftModifier)));
    // QLineEdit's redo restores the selection from the commands it did
    // again: one from -1 after a selection removed with the cursor at its
    // start. It shows once the text holds more than its end (at once, or
    // after some typing), the only selection from -1 there is.
    if (qt.selectionStart < 0 && qt.state.cursor != qt.state.anchor)
        return QStringLiteral("a redo leaves a selection that starts at -1");
    if (!redo || ours.state.text != qt.state.text)
        return {};
    // And puts the cursor where its history recorded the next edit's first
    // step: one past where typing began, one before where Backspace began
    // (past the end of the text at worst).
    if (ours.state.cursor == ours.state.anchor && qAbs(qt.state.cursor - ours.state.cursor) == 1)
        return QStringLiteral("a redo puts the cursor one from where the next edit began");
    return {};
}

void AgainstQt::stepsActAsInQtsOwnBox_data()
{
    QTest::addColumn<int>("length"); // of the texts; the sequences' lengths vary round it
    QTest::addColumn<int>("sequences");
    QTest::addColumn<int>("steps");
    const int factor = FRETBOARD_SWEEP_FACTOR;
    QTest::newRow("4,000 to 5,000 characters") << 4'000 << 120 * factor << 40;
    QTest::newRow("100,000 characters") << 100'000 << 3 * factor << 25;
    QTest::newRow("short texts") << 0 << 120 * factor << 40;
}

void AgainstQt::stepsActAsInQtsOwnBox()
{
    QFETCH(int, length);
    QFETCH(int, sequences);
    QFETCH(int, steps);
    const QByteArray only = qgetenv("FRETBOARD_EDIT_BOX_SEED");
    faults_.clear();
    sequences_ = steps_ = 0;
    // A seed replayed alone belongs to the row whose seeds start below it.
    const quint64 first = quint64(length) * 1'000'003;
    const quint64 replayed = only.toULongLong();
    if (!only.isEmpty() && (replayed < first || replayed >= first + 1'000'000))
        return;
    const int firstSequence = only.isEmpty() ? 0 : int(replayed - first);
    const int endSequence = only.isEmpty() ? sequences : firstSequence + 1;
    for (int sequence = firstSequence; sequence < endSequence; ++sequence) {
        const quint64 seed = first + quint64(sequence);
        Random random(seed);
        const qsizetype size = length == 0 ? random.below(40) : length + random.below(length / 4);
        const QString start = random.text(size);
        const int cursor = random.below(int(start.size()) + 1);
        const QString clipboard = random.piece();

        // Each step to ours, then the same to Qt's, from the same clipboard.
        const auto begin = [&](auto *box) {
            // Nothing composed (QLineEdit would keep showing it over a text
            // set anew), scrolled to the start, as a new box is: the scroll
            // stays over a text set anew.
            QInputMethodEvent done;
            QCoreApplication::sendEvent(box, &done);
            box->setText(QString());
            box->grab();
            box->setText(start);
            box->setCursorPosition(cursor);
        };
        begin(ours_);
        begin(qt_);
        ++sequences_;
        QString shared = clipboard;
        QStringList done;
        // What the input method composes, if anything. (A click on it is
        // the input method's: only the input method ends its composing.)
        QString composed;
        const auto told = [](const Seen &seen) {
            return describe(seen.state) + QStringLiteral(", clipboard \"%1\", undo %2, redo %3, changed %4, edited %5")
                                              .arg(seen.clipboard.left(20))
                                              .arg(seen.undo)
                                              .arg(seen.redo)
                                              .arg(seen.changed)
                                              .arg(seen.edited);
        };
        const auto fail = [&](const QString &what) {
            QFAIL(qPrintable(QStringLiteral("seed %1, %2 characters from %3, step %4:%5\n%6")
                                 .arg(seed)
                                 .arg(start.size())
                                 .arg(cursor)
                                 .arg(done.size())
                                 .arg(done.join(QString()), what)));
        };
        exactMaps_ = start.size() <= 8192;
        for (int i = 0; i < steps; ++i) {
            exactMaps_ = exactMaps_ && ours_->text().size() <= 8192;
            mapsDiffer_.clear();
            const Step step = choose(random, composed);
            if (!mapsDiffer_.isEmpty()) {
                fail(mapsDiffer_);
                return;
            }
            done << QStringLiteral("\n  ") + step.name();
            const QString composedBefore = composed;
            const QString textBefore = ours_->text();
            if (step.kind == Step::InputMethod)
                composed = step.preedit;
            const Seen ours = run(ours_, step, shared);
            const Seen qt = run(qt_, step, shared);
            shared = ours.clipboard;
            ++steps_;
            if (!only.isEmpty()) {
                QString near;
                for (qsizetype j = qMax<qsizetype>(0, ours.state.cursor - 4);
                     j < qMin(ours.state.text.size(), ours.state.cursor + 4); ++j)
                    near += QStringLiteral(" %1:%2").arg(j).arg(ours.state.text.at(j).unicode(), 4, 16, QLatin1Char('0'));
                qInfo("%s\n  ours: %s\n  Qt's: %s\n  near:%s", qPrintable(step.name()), qPrintable(told(ours)),
                      qPrintable(told(qt)), qPrintable(near));
            }
            if (ours == qt)
                continue;
            if (const QString fault = qtFault(step, composedBefore, textBefore, ours, qt); !fault.isEmpty()) {
                ++faults_[fault];
                break;
            }
            fail(QStringLiteral("ours: %1\nQt's: %2").arg(told(ours), told(qt)));
            return;
        }
    }
    QString counted;
    for (const auto &[fault, times] : faults_)
        counted += QStringLiteral("; %1: %2").arg(fault).arg(times);
    qInfo("%lld sequences, %lld steps compared%s", static_cast<long long>(sequences_), static_cast<long long>(steps_),
          qPrintable(counted.isEmpty() ? QString() : QStringLiteral(", ended at Qt's own faults") + counted));
}

} // namespace

int main(int argc, char **argv)
{
    Application app(argc, argv);
    AgainstQt test;
    return QTest::qExec(&test, argc, argv);
}

#include "edit_box_against_qt_test.moc"
