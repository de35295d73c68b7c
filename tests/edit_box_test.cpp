// The edit boxes with long texts, under Qt's offscreen platform: a repaint
// costs the same whatever the box holds, and the box looks and answers the
// mouse and the keys as Qt's own edit box does with the same text.

#include "application.h"
#include "box_watch.h"
#include "edit_box.h"
#include "tform1.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPicture>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <memory>
#include <tuple>

class EditBoxTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void repaintCostsNoMoreForALongerText_data();
    void repaintCostsNoMoreForALongerText();
    void looksLikeQtsOwnBox_data();
    void looksLikeQtsOwnBox();
    void mouseActsAsInQtsOwnBox_data();
    void mouseActsAsInQtsOwnBox();
    void keysActAsInQtsOwnBox_data();
    void keysActAsInQtsOwnBox();
    void redoReachesEditsPastTheLongText();
    void menuActsAsInQtsOwnBox();
    void toolsReadAndEditTheWholeText();
    void toolsSeeWhereCharactersShow();
    void dropActsAsInQtsOwnBox();
    void longTextsCalculateExactly();
    void longTextsAreQuotedWhole();

private:
    // Qt's own box and the window's, side by side with the same settings.
    struct Pair {
        std::unique_ptr<QLineEdit> qt;
        EditBox *ours;
    };
    Pair pair(const QString &text);

    std::unique_ptr<TForm1> form_;
};

void EditBoxTest::init()
{
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void EditBoxTest::cleanup()
{
    form_.reset();
    Form1 = nullptr;
}

// A text that shows where each character stands: digits, letters, spaces.
static QString mixedText(qsizetype size)
{
    const QString piece = QStringLiteral("0123 456789 abc WXYZ ");
    QString text;
    text.reserve(size);
    while (text.size() < size)
        text += piece;
    text.truncate(size);
    return text;
}

// Where each box stands: its whole text, cursor and the selection's other end.
struct BoxState {
    QString text;
    qsizetype cursor;
    qsizetype anchor;
    bool operator==(const BoxState &) const = default;
};

static BoxState stateOf(QLineEdit *box)
{
    if (auto *ours = qobject_cast<EditBox *>(box))
        return {ours->fullText(), ours->fullCursor(), ours->fullAnchor()};
    const qsizetype anchor = !box->hasSelectedText()                        ? box->cursorPosition()
                             : box->cursorPosition() == box->selectionStart() ? box->selectionEnd()
                                                                             : box->selectionStart();
    return {box->text(), box->cursorPosition(), anchor};
}

// Qt places the glyphs of a line at fractional positions counted from the
// text's start, which a window of the text cannot know without laying out
// all that comes before it: the same glyphs land up to a pixel apart, and
// a stroke that one image draws in a single dark pixel the other may shade
// over two lighter ones. So each dark pixel of one image has a pixel at most
// 150 levels lighter in the other within two pixels to either side (less
// than any character's width), and each column that shows the selection's
// highlight has one that does there; empty for none missing.
static QString differenceBeyondAPixel(const QImage &a, const QImage &b, const QColor &highlight)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    const auto highlighted = [&](const QImage &image, int x, int y) {
        const QColor colour = image.pixelColor(x, y);
        return qAbs(colour.red() - highlight.red()) + qAbs(colour.green() - highlight.green()) +
                   qAbs(colour.blue() - highlight.blue()) <
               80;
    };
    const auto darkness = [&](const QImage &image, int x, int y) {
        return highlighted(image, x, y) ? 0 : 255 - qGray(image.pixel(x, y));
    };
    const auto highlightedColumn = [&](const QImage &image, int x) {
        for (int y = 0; y < image.height(); ++y) {
            if (highlighted(image, x, y))
                return true;
        }
        return false;
    };
    for (const auto &[from, to, name] : {std::tuple{&a, &b, "ours"}, std::tuple{&b, &a, "Qt's"}}) {
        for (int x = 0; x < a.width(); ++x) {
            bool found = !highlightedColumn(*from, x);
            for (int dx = -2; dx <= 2 && !found; ++dx)
                found = x + dx >= 0 && x + dx < a.width() && highlightedColumn(*to, x + dx);
            if (!found)
                return QStringLiteral("%1 has the highlight in column %2, the other not")
                    .arg(QLatin1String(name))
                    .arg(x);
            for (int y = 0; y < a.height(); ++y) {
                const int dark = darkness(*from, x, y);
                found = false;
                for (int dx = -2; dx <= 2 && !found; ++dx)
                    found = x + dx >= 0 && x + dx < a.width() && darkness(*to, x + dx, y) >= dark - 150;
                if (!found)
                    return QStringLiteral("%1 has text at %2, %3 that the other lacks")
                        .arg(QLatin1String(name))
                        .arg(x)
                        .arg(y);
            }
        }
    }
    return {};
}

EditBoxTest::Pair EditBoxTest::pair(const QString &text)
{
    auto *ours = form_->findChild<EditBox *>(QStringLiteral("Edit1"));
    auto qt = std::make_unique<QLineEdit>(ours->parentWidget());
    qt->setMaxLength(ours->maxLength());
    qt->setFont(ours->font());
    qt->setGeometry(ours->geometry().translated(0, 100));
    qt->show();
    for (QLineEdit *box : {static_cast<QLineEdit *>(ours), qt.get()})
        box->setText(text);
    return {std::move(qt), ours};
}

void EditBoxTest::repaintCostsNoMoreForALongerText_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("just past the limit") << EditBox::kWholeLayoutLimit + 1;
    QTest::newRow("a million characters") << qsizetype(1'000'000);
    QTest::newRow("ten million characters") << qsizetype(10'000'000);
}

void EditBoxTest::repaintCostsNoMoreForALongerText()
{
    // What a repaint draws, recorded: Qt's own box records every character
    // of its text on every repaint, a window of them is all that shows.
    QFETCH(qsizetype, size);
    auto *box = form_->findChild<EditBox *>(QStringLiteral("Edit1"));
    box->setFocus();
    box->selectAll();
    box->insert(QString(size, u'0') + QStringLiteral("648"));
    QCOMPARE(box->text().size(), size + 3);
    for (const int position : {0, int(size / 2), int(size + 3)}) {
        box->setCursorPosition(position);
        QPicture picture;
        box->render(&picture);
        QVERIFY2(picture.size() < 64 * 1024,
                 qPrintable(QStringLiteral("%1 bytes with the cursor at %2").arg(picture.size()).arg(position)));
    }
}

void EditBoxTest::looksLikeQtsOwnBox_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("moves"); // cursor positions in turn; negative: from the end
    QTest::addColumn<int>("selected");     // characters selected left of the cursor
    QTest::addColumn<bool>("focused");     // the cursor shows

    const int size = int(EditBox::kWholeLayoutLimit) + 1000;
    QTest::newRow("cursor at the end") << size << QList<int>{} << 0 << false;
    QTest::newRow("back to the start") << size << QList<int>{0} << 0 << false;
    QTest::newRow("from the start a little right") << size << QList<int>{0, 12} << 0 << false;
    QTest::newRow("from the end a little left") << size << QList<int>{-3} << 0 << false;
    QTest::newRow("in the middle, then right") << size << QList<int>{2500, 2520} << 0 << false;
    QTest::newRow("in the middle, then left") << size << QList<int>{2500, 2480} << 0 << false;
    QTest::newRow("a jump far left") << size << QList<int>{2500, 40} << 0 << false;
    QTest::newRow("selected at the end") << size << QList<int>{} << 5 << false;
    QTest::newRow("selected in the middle") << size << QList<int>{2500} << 3 << false;
    QTest::newRow("all selected") << size << QList<int>{} << size << false;
    QTest::newRow("focused, at the end") << size << QList<int>{} << 0 << true;
    QTest::newRow("focused, in the middle") << size << QList<int>{2500, 2490} << 0 << true;
    QTest::newRow("focused, at the start") << size << QList<int>{0} << 0 << true;
}

void EditBoxTest::looksLikeQtsOwnBox()
{
    QFETCH(int, size);
    QFETCH(QList<int>, moves);
    QFETCH(int, selected);
    QFETCH(bool, focused);

    const Pair boxes = pair(mixedText(size));
    QList<QImage> images;
    for (QLineEdit *box : {static_cast<QLineEdit *>(boxes.ours), boxes.qt.get()}) {
        // Painted after each move: the scroll follows the cursor from where
        // it stood.
        for (const int move : moves) {
            box->setCursorPosition(move < 0 ? size + move : move);
            box->grab();
        }
        if (selected > 0)
            box->setSelection(box->cursorPosition(), -selected);
        // Taken at once: the cursor shows on the focus, and goes with it.
        if (focused)
            box->setFocus(Qt::OtherFocusReason);
        images << box->grab().toImage();
    }
    const QImage &ours = images[0];
    const QImage &qt = images[1];
    const QColor highlight = boxes.qt->palette().color(QPalette::Active, QPalette::Highlight);
    if (const QString where = differenceBeyondAPixel(ours, qt, highlight); !where.isEmpty()) {
        ours.save(QStringLiteral("edit-box-ours.png"));
        qt.save(QStringLiteral("edit-box-qt.png"));
        QFAIL(qPrintable(where + QStringLiteral(" (edit-box-ours.png, edit-box-qt.png)")));
    }
}

void EditBoxTest::mouseActsAsInQtsOwnBox_data()
{
    QTest::addColumn<QString>("gesture");  // "click x", "shift-click x", "drag x1 x2", "double x", "triple x"
    QTest::addColumn<int>("cursorBefore"); // negative: from the end
    QTest::addColumn<bool>("kept");        // a key first: the box keeps the text
    for (const auto &[before, kept] : {std::pair{-1, false}, std::pair{0, false}, std::pair{3000, false},
                                       std::pair{-1, true}, std::pair{3000, true}}) {
        const QString where = (before < 0 ? QStringLiteral("at the end") : QStringLiteral("at %1").arg(before)) +
                              (kept ? QStringLiteral(", kept") : QString());
        for (const int x : {3, 10, 17, 28}) {
            QTest::addRow("click %d, cursor %s", x, qPrintable(where))
                << QStringLiteral("click %1").arg(x) << before << kept;
            QTest::addRow("double click %d, cursor %s", x, qPrintable(where))
                << QStringLiteral("double %1").arg(x) << before << kept;
            QTest::addRow("triple click %d, cursor %s", x, qPrintable(where))
                << QStringLiteral("triple %1").arg(x) << before << kept;
            QTest::addRow("shift+click %d, cursor %s", x, qPrintable(where))
                << QStringLiteral("shift-click %1").arg(x) << before << kept;
        }
        QTest::addRow("drag right to left, cursor %s", qPrintable(where)) << "drag 25 5" << before << kept;
        QTest::addRow("drag left to right, cursor %s", qPrintable(where)) << "drag 5 25" << before << kept;
    }
}

void EditBoxTest::mouseActsAsInQtsOwnBox()
{
    QFETCH(QString, gesture);
    QFETCH(int, cursorBefore);
    QFETCH(bool, kept);

    const int size = int(EditBox::kWholeLayoutLimit) + 1000;
    const Pair boxes = pair(mixedText(size));
    const QStringList words = gesture.split(u' ');
    const int y = boxes.ours->height() / 2;
    // Read at once: a click in the other box takes the focus and the
    // selection away.
    QList<std::tuple<int, int, QString>> results;
    QList<int> clickedAt;
    for (QLineEdit *box : {static_cast<QLineEdit *>(boxes.ours), boxes.qt.get()}) {
        if (kept) {
            // Placed as an assistive tool places it: QLineEdit's own
            // setters would not reach a text the box keeps.
            QTest::keyClick(box, Qt::Key_End);
            QAccessible::queryAccessibleInterface(box)->textInterface()->setCursorPosition(
                cursorBefore < 0 ? size : cursorBefore);
        } else {
            box->setCursorPosition(cursorBefore < 0 ? size : cursorBefore);
        }
        box->grab(); // where the scroll stands follows the paint
        const QPoint at(words[1].toInt(), y);
        if (words[0] == u"click") {
            QTest::mouseClick(box, Qt::LeftButton, {}, at);
        } else if (words[0] == u"shift-click") {
            QTest::mouseClick(box, Qt::LeftButton, Qt::ShiftModifier, at);
        } else if (words[0] == u"double") {
            QTest::mouseClick(box, Qt::LeftButton, {}, at);
            clickedAt << int(stateOf(box).cursor);
            QTest::mouseDClick(box, Qt::LeftButton, {}, at);
        } else if (words[0] == u"triple") {
            // No event loop runs between the clicks: the double click's
            // interval is not over at the third.
            QTest::mouseClick(box, Qt::LeftButton, {}, at);
            QTest::mouseDClick(box, Qt::LeftButton, {}, at);
            QTest::mouseRelease(box, Qt::LeftButton, {}, at);
            QTest::mouseClick(box, Qt::LeftButton, {}, at);
        } else {
            const QPoint to(words[2].toInt(), y);
            QTest::mousePress(box, Qt::LeftButton, {}, at);
            QTest::mouseMove(box, to);
            QTest::mouseRelease(box, Qt::LeftButton, {}, to);
        }
        const BoxState state = stateOf(box);
        const qsizetype from = qMin(state.cursor, state.anchor);
        results << std::tuple{int(state.cursor), from == state.cursor && from == state.anchor ? -1 : int(from),
                              state.text.mid(from, qAbs(state.cursor - state.anchor))};
        if (box == boxes.ours)
            QCOMPARE(boxes.ours->keepsText(), kept);
    }
    const auto &[ourCursor, ourStart, ourSelection] = results[0];
    const auto &[qtCursor, qtStart, qtSelection] = results[1];
    if (words[0] == u"double") {
        // Where both take the pointer for the same character, a double click
        // selects the same word.
        if (clickedAt[0] == clickedAt[1]) {
            QCOMPARE(ourCursor, qtCursor);
            QCOMPARE(ourSelection, qtSelection);
        }
        return;
    }
    // The pointer's character is the same within one: the glyphs stand up
    // to a pixel apart (see differenceBeyondAPixel).
    QVERIFY2(qAbs(ourCursor - qtCursor) <= 1,
             qPrintable(QStringLiteral("cursor %1, Qt's %2").arg(ourCursor).arg(qtCursor)));
    const int ourEnd = ourStart + int(ourSelection.size());
    const int qtEnd = qtStart + int(qtSelection.size());
    QVERIFY2(
        qAbs(ourStart - qtStart) <= 1 && qAbs(ourEnd - qtEnd) <= 1,
        qPrintable(QStringLiteral("selected %1 to %2, Qt %3 to %4").arg(ourStart).arg(ourEnd).arg(qtStart).arg(qtEnd)));
}

// A text for the keys: words, separators, spaces, a letter with a
// combining accent and a character outside the BMP (two code units).
static QString keyText(qsizetype size)
{
    const QString piece = QStringLiteral("12.5 mm-ab e\u0301x \U0001F600q_w  ");
    QString text;
    text.reserve(size + piece.size());
    while (text.size() < size)
        text += piece;
    return text;
}

static QString describe(const BoxState &state)
{
    return QStringLiteral("%1 characters ending \"%2\", cursor %3, anchor %4")
        .arg(state.text.size())
        .arg(state.text.right(12))
        .arg(state.cursor)
        .arg(state.anchor);
}

// One key of a row: "Undo" and the other standard keys by name, as the
// platform binds them; "\"57\"" types 57; "commit:57" commits 57 through
// the input method; anything else is a key as QKeySequence reads it.
static void press(QLineEdit *box, const QString &key)
{
    static const QHash<QString, QKeySequence::StandardKey> standard = {
        {QStringLiteral("Undo"), QKeySequence::Undo},   {QStringLiteral("Redo"), QKeySequence::Redo},
        {QStringLiteral("Copy"), QKeySequence::Copy},   {QStringLiteral("Cut"), QKeySequence::Cut},
        {QStringLiteral("Paste"), QKeySequence::Paste}, {QStringLiteral("SelectAll"), QKeySequence::SelectAll},
    };
    if (key.startsWith(u'"')) {
        QTest::keyClicks(box, key.mid(1, key.size() - 2));
    } else if (key.startsWith(QStringLiteral("commit:"))) {
        QInputMethodEvent event;
        event.setCommitString(key.mid(7));
        QCoreApplication::sendEvent(box, &event);
    } else {
        const QKeySequence sequence = standard.contains(key)
                                          ? QKeySequence::keyBindings(standard.value(key)).value(0)
                                          : QKeySequence::fromString(key, QKeySequence::PortableText);
        QVERIFY2(!sequence.isEmpty(), qPrintable(key));
        QTest::keyClick(box, sequence[0].key(), sequence[0].keyboardModifiers());
    }
}

void EditBoxTest::keysActAsInQtsOwnBox_data()
{
    QTest::addColumn<QString>("text");      // "long": keyText of 10^5 characters; "zeros n": n zeros, then 648
    QTest::addColumn<int>("cursor");        // where the cursor starts; negative: from the end
    QTest::addColumn<QString>("clipboard"); // "long" as for the text
    QTest::addColumn<QString>("keys");      // separated by spaces

    const QString x = QStringLiteral("xyz");
    QTest::newRow("typing at the end") << "long" << -1 << x << R"("5" "6" Backspace "7")";
    QTest::newRow("moves") << "long" << -1 << x << "Left Left Left Right Home Right Right End Left";
    // 49'994 is the space before the accented e.
    QTest::newRow("moves over an accent and a wide character")
        << "long" << 49'994 << x << "Right Right Right Right Right Right Left Left Left Left";
    QTest::newRow("deletes over an accent and a wide character")
        << "long" << 49'994 << x << "Delete Delete Delete Delete Backspace Undo Delete Undo";
    QTest::newRow("selections") << "long" << 50'002 << x
                                << "Shift+Left Shift+Left Right Shift+Right Shift+Right Left Shift+End Shift+Home";
    QTest::newRow("word moves") << "long" << 50'010 << x
                                << "Ctrl+Left Ctrl+Left Ctrl+Left Ctrl+Right Ctrl+Right Ctrl+Shift+Right "
                                   "Ctrl+Shift+Left Ctrl+Shift+Left";
    QTest::newRow("word deletes") << "long" << 50'010 << x
                                  << "Ctrl+Backspace Ctrl+Delete Ctrl+Delete Undo Undo";
    QTest::newRow("typing undone and done again") << "long" << 50'000 << x << R"("a" "b" "c" Undo Redo Undo)";
    QTest::newRow("Backspace after typing")
        << "long" << 50'000 << x << R"("ab" Backspace Backspace Undo "c" Undo Undo)";
    QTest::newRow("a move parts the typing") << "long" << 50'000 << x << R"("ab" Left "c" Undo Undo Redo)";
    QTest::newRow("Delete runs") << "long" << 50'000 << x << "Delete Delete Delete Undo Delete Undo Undo";
    QTest::newRow("typing over a selection") << "long" << 50'000 << x
                                             << R"(Shift+Left Shift+Left "9" "8" Undo Redo)";
    QTest::newRow("Backspace on a selection, then typing")
        << "long" << 50'000 << x << R"(Shift+Right Shift+Right Backspace "4" Undo)";
    QTest::newRow("cut and paste") << "long" << 50'000 << x
                                   << "Shift+Left Shift+Left Shift+Left Cut End Paste Paste Undo Undo Undo";
    QTest::newRow("copy and paste over a selection") << "long" << 20 << x
                                                     << "Shift+Right Shift+Right Copy Home Shift+Right Paste Undo";
    QTest::newRow("select all and type: short again, and back") << "long" << 50'000 << x
                                                                << R"(SelectAll "6" "4" Undo Redo Undo "8" Undo)";
    QTest::newRow("select all and cut, paste it back") << "long" << 50'000 << x
                                                       << R"(SelectAll Cut "1" SelectAll Paste Undo Undo Undo)";
    QTest::newRow("a long paste into a short box") << "648" << -1 << "long"
                                                   << R"("1" Paste Undo Redo "2" Undo Undo Undo)";
    QTest::newRow("a long paste replacing a short text") << "648" << -1 << "long"
                                                         << R"(SelectAll Paste Backspace Undo Undo Undo)";
    QTest::newRow("typing past the limit") << "limit" << -1 << x << R"("5" "6" Backspace Backspace Backspace Undo)";
    // A run of typing that makes the text long is one step, with what of it
    // QLineEdit had.
    QTest::newRow("a run of typing past the limit")
        << "zeros 4090" << -1 << x << R"("abcdef" Undo Redo Undo Redo)";
    QTest::newRow("a move parts the typing past the limit")
        << "zeros 4090" << -1 << x << R"("abc" Left Right "def" Undo Undo)";
    // (No redo: QLineEdit's own, of typing over a selection, leaves a
    // selection behind that starts at -1.)
    QTest::newRow("typing over a selection past the limit")
        << "zeros 4093" << -1 << x << R"(Shift+Left "def" Undo)";
    // Ctrl+K and Ctrl+U delete to the end and the whole line with X11's keys
    // and do nothing with Windows'; a move from a selection goes from its
    // end with X11's and from the cursor with Windows'.
    QTest::newRow("keys that differ with the platform")
        << "long" << 49'990 << x
        << "Shift+Left Right Shift+Left Left Shift+Right Ctrl+K Undo Ctrl+U Undo Ctrl+Shift+Insert";
    QTest::newRow("the input method") << "long" << 50'000 << x << "commit:ab commit:c Shift+Left commit:d Undo";
}

void EditBoxTest::keysActAsInQtsOwnBox()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, clipboard);
    QFETCH(QString, keys);

    const QString start = text == u"long"    ? keyText(100'000)
                          : text == u"limit" ? keyText(EditBox::kWholeLayoutLimit).left(EditBox::kWholeLayoutLimit - 1)
                          : text.startsWith(QStringLiteral("zeros "))
                              ? QString(text.sliced(6).toInt(), u'0') + QStringLiteral("648")
                              : text;
    const Pair boxes = pair(start);
    QList<QList<BoxState>> states;
    QList<QString> clipboards;
    QList<QList<qsizetype>> signalled; // text changed, edited
    for (QLineEdit *box : {static_cast<QLineEdit *>(boxes.ours), boxes.qt.get()}) {
        QGuiApplication::clipboard()->setText(clipboard == u"long" ? keyText(100'000) : clipboard);
        box->setFocus(Qt::OtherFocusReason);
        box->setCursorPosition(int(cursor < 0 ? start.size() + 1 + cursor : cursor));
        QSignalSpy changed(box, &QLineEdit::textChanged);
        QSignalSpy edited(box, &QLineEdit::textEdited);
        QList<BoxState> after;
        for (const QString &key : keys.split(u' ')) {
            press(box, key);
            after << stateOf(box);
            // Whenever the text is long, this box keeps it: the keys never
            // go to QLineEdit's whole-text layout.
            if (box == boxes.ours && after.last().text.size() > EditBox::kWholeLayoutLimit)
                QVERIFY2(boxes.ours->keepsText(), qPrintable(QStringLiteral("after %1").arg(key)));
        }
        states << after;
        clipboards << QGuiApplication::clipboard()->text();
        signalled << QList<qsizetype>{changed.size(), edited.size()};
    }
    const QStringList pressed = keys.split(u' ');
    for (qsizetype i = 0; i < pressed.size(); ++i) {
        if (states[0][i] != states[1][i])
            QFAIL(qPrintable(QStringLiteral("after key %1 (%2): ours %3; Qt's %4")
                                 .arg(i + 1)
                                 .arg(pressed[i], describe(states[0][i]), describe(states[1][i]))));
    }
    QCOMPARE(clipboards[0], clipboards[1]);
    // Whoever listens to the box hears of each change of the text as from
    // QLineEdit. (Its cursor signals differ: QLineEdit also tells of the
    // moves inside one key, such as Ctrl+Delete's to the word's end and back.)
    QCOMPARE(signalled[0], signalled[1]);
}

// Undone past the long text and done again, the short text it gave way to
// comes back with the edits made to it. Only the texts are compared: after
// its own redo of an edit over a selection, QLineEdit keeps a selection that
// no longer matches its text.
void EditBoxTest::redoReachesEditsPastTheLongText()
{
    const Pair boxes = pair(QStringLiteral("648"));
    const QStringList keys = QStringLiteral(R"(SelectAll Paste SelectAll "5" "6" Undo Redo Undo Undo Redo Redo )"
                                            R"(SelectAll Backspace "7" Undo Undo Undo Redo Redo Redo Redo)")
                                 .split(u' ');
    QList<QStringList> texts;
    for (QLineEdit *box : {static_cast<QLineEdit *>(boxes.ours), boxes.qt.get()}) {
        QGuiApplication::clipboard()->setText(keyText(100'000));
        box->setFocus(Qt::OtherFocusReason);
        box->setCursorPosition(3);
        QStringList after;
        for (const QString &key : keys) {
            press(box, key);
            const QString text = stateOf(box).text;
            after << (text.size() > 20 ? QStringLiteral("%1 characters").arg(text.size()) : text);
        }
        texts << after;
    }
    QCOMPARE(texts[0], texts[1]);
}

void EditBoxTest::menuActsAsInQtsOwnBox()
{
    // The menu of a box holding a long text has Qt's entries, enabled as
    // Qt's own box enables them, and they act on the whole text.
    const Pair boxes = pair(keyText(100'000));
    QGuiApplication::clipboard()->setText(QStringLiteral("xyz"));
    QList<QList<std::pair<QString, bool>>> entries;
    // Read at once: the other box takes the focus, and the selection with it.
    QList<BoxState> after;
    for (QLineEdit *box : {static_cast<QLineEdit *>(boxes.ours), boxes.qt.get()}) {
        box->setFocus(Qt::OtherFocusReason);
        box->setCursorPosition(50'000);
        QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClicks(box, QStringLiteral("5"));
        QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(box, &event);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = box->findChild<QMenu *>()) && menu->isVisible());
        QList<std::pair<QString, bool>> shown;
        for (QAction *action : menu->actions())
            shown.emplaceBack(action->text(), action->isEnabled());
        entries << shown;
        // Cut through the menu, then undone through a new one.
        for (const QString &name : {QLineEdit::tr("Cu&t"), QLineEdit::tr("&Undo")}) {
            if (!menu) {
                QCoreApplication::sendEvent(box, &event);
                QTRY_VERIFY((menu = box->findChild<QMenu *>()) && menu->isVisible());
            }
            const QList<QAction *> actions = menu->actions();
            const auto chosen = std::find_if(actions.begin(), actions.end(), [&](QAction *action) {
                return action->text().section(u'\t', 0, 0) == name;
            });
            QVERIFY2(chosen != actions.end(), qPrintable(name));
            menu->close();
            (*chosen)->trigger();
            QTRY_VERIFY(!box->findChild<QMenu *>());
            menu = nullptr;
        }
        after << stateOf(box);
    }
    QCOMPARE(entries[0], entries[1]);
    QVERIFY2(after[0] == after[1], qPrintable(describe(after[0]) + QStringLiteral("; Qt's ") + describe(after[1])));
    QCOMPARE(boxes.ours->fullText().size(), keyText(100'000).size());
    QVERIFY(boxes.ours->keepsText());
}

void EditBoxTest::toolsReadAndEditTheWholeText()
{
    // An assistive tool reads the text the box holds, long or short, and
    // its edits go where it says.
    auto *box = form_->findChild<EditBox *>(QStringLiteral("Edit1"));
    QAccessibleInterface *tool = QAccessible::queryAccessibleInterface(box);
    QVERIFY(tool && tool->textInterface() && tool->editableTextInterface());
    QCOMPARE(tool->text(QAccessible::Value), QStringLiteral("648"));
    box->setFocus(Qt::TabFocusReason);
    const QString pasted = keyText(100'000);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(box->keepsText());
    QCOMPARE(tool->text(QAccessible::Value), pasted);
    QCOMPARE(tool->textInterface()->characterCount(), pasted.size());
    QCOMPARE(tool->textInterface()->cursorPosition(), pasted.size());
    QCOMPARE(tool->textInterface()->text(50'000, 50'005), pasted.mid(50'000, 5));
    tool->editableTextInterface()->insertText(0, QStringLiteral("7"));
    QCOMPARE(box->fullText(), QStringLiteral("7") + pasted);
    tool->textInterface()->setSelection(0, 1, 5);
    int start = 0, end = 0;
    tool->textInterface()->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(1, 5));
    // Where a character shows, and which one shows at a point.
    for (const int offset : {0, 4, 50'000, int(pasted.size())}) {
        tool->textInterface()->setCursorPosition(offset);
        box->grab();
        for (const int near : {offset - 2, offset}) {
            if (near < 0)
                continue;
            const QRect rect = tool->textInterface()->characterRect(near);
            QVERIFY2(rect.isValid(), qPrintable(QString::number(near)));
            const QPoint leftPart(rect.x() + rect.width() / 4, rect.center().y());
            QCOMPARE(tool->textInterface()->offsetAtPoint(leftPart), near);
        }
    }
    tool->editableTextInterface()->deleteText(1, int(pasted.size()) + 1);
    QCOMPARE(tool->text(QAccessible::Value), QStringLiteral("7"));
}

void EditBoxTest::toolsSeeWhereCharactersShow()
{
    // In a short text: the character at a point as Qt's own interface for
    // Qt's own box tells it, and each character's rectangle holds it, as
    // wide and high as Qt's. (Qt's rectangles start at the box's top and at
    // the text's start, not where the line shows.)
    const Pair boxes = pair(QStringLiteral("6480 mm"));
    QAccessibleInterface *ours = QAccessible::queryAccessibleInterface(boxes.ours);
    QAccessibleInterface *qt = QAccessible::queryAccessibleInterface(boxes.qt.get());
    const QPoint below(0, boxes.qt->y() - boxes.ours->y());
    for (const int cursor : {0, 3, 7}) {
        for (QLineEdit *box : {static_cast<QLineEdit *>(boxes.ours), boxes.qt.get()})
            box->setCursorPosition(cursor);
        for (int x = 0; x < boxes.ours->width(); x += 3) {
            const QPoint at = boxes.ours->mapToGlobal(QPoint(x, boxes.ours->height() / 2));
            QCOMPARE(ours->textInterface()->offsetAtPoint(at), qt->textInterface()->offsetAtPoint(at + below));
        }
        for (int offset = 0; offset < 7; ++offset) {
            const QRect rect = ours->textInterface()->characterRect(offset);
            QCOMPARE(rect.size(), qt->textInterface()->characterRect(offset).size());
            // A point is taken for the nearer gap between characters.
            const QPoint leftPart(rect.x() + rect.width() / 4, rect.center().y());
            QCOMPARE(ours->textInterface()->offsetAtPoint(leftPart), offset);
        }
    }
}

void EditBoxTest::dropActsAsInQtsOwnBox()
{
    // A long text dropped on a short one, then a short one dropped on that:
    // each goes in where it is dropped, as in Qt's own box.
    const Pair boxes = pair(QStringLiteral("648"));
    // Qt hands drop events only to the target of a drag it runs itself; the
    // box's own handlers take them here.
    struct Handlers : QLineEdit {
        using QLineEdit::dragMoveEvent;
        using QLineEdit::dropEvent;
    };
    void (QLineEdit::*const dragMoveEvent)(QDragMoveEvent *) = &Handlers::dragMoveEvent;
    void (QLineEdit::*const dropEvent)(QDropEvent *) = &Handlers::dropEvent;
    QList<QList<BoxState>> states;
    for (QLineEdit *box : {static_cast<QLineEdit *>(boxes.ours), boxes.qt.get()}) {
        QList<BoxState> after;
        for (const auto &[dropped, x] : {std::pair{keyText(100'000), 8}, std::pair{QStringLiteral("57"), 12}}) {
            box->grab(); // where the scroll stands follows the paint
            QMimeData data;
            data.setText(dropped);
            const QPoint at(x, box->height() / 2);
            QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
            (box->*dragMoveEvent)(&move);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
            drop.ignore();
            (box->*dropEvent)(&drop);
            QVERIFY2(drop.isAccepted(), box == boxes.ours ? "ours" : "Qt's");
            after << stateOf(box);
        }
        states << after;
    }
    QVERIFY(boxes.ours->keepsText());
    for (qsizetype i = 0; i < states[0].size(); ++i)
        QVERIFY2(states[0][i] == states[1][i],
                 qPrintable(describe(states[0][i]) + QStringLiteral("; Qt's ") + describe(states[1][i])));
}

void EditBoxTest::longTextsCalculateExactly()
{
    // The whole text is read: ten million zeros before 652, pasted over
    // the 648 the box starts with and typed on, are 652.
    auto *box = form_->findChild<EditBox *>(QStringLiteral("Edit1"));
    box->setFocus(Qt::TabFocusReason);
    QGuiApplication::clipboard()->setText(QString(10'000'000, u'0') + QStringLiteral("65"));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(box, QStringLiteral("2"));
    QVERIFY(box->keepsText());
    form_->Button1Click();
    auto *grid = form_->findChild<QTableWidget *>(QStringLiteral("StringGrid1"));
    QCOMPARE(grid->rowCount(), 24);
    QCOMPARE(grid->item(23, 1)->text().trimmed(), QStringLiteral("489"));
}

void EditBoxTest::longTextsAreQuotedWhole()
{
    // Ten million zeros and an x, pasted and typed: the message quotes all
    // of them.
    auto *box = form_->findChild<EditBox *>(QStringLiteral("Edit1"));
    box->setFocus(Qt::TabFocusReason);
    const QString zeros(10'000'000, u'0');
    QGuiApplication::clipboard()->setText(zeros);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(box, QStringLiteral("x"));
    QVERIFY(box->keepsText());
    auto *button = form_->findChild<QPushButton *>(QStringLiteral("Button1"));
    const fretboard::testing::SeenBox seen =
        fretboard::testing::watchBox(form_.get(), [&] { QTest::keyClick(button, Qt::Key_Return); });
    QVERIFY(seen.shown);
    QVERIFY2(seen.text == u'\'' + zeros + QStringLiteral("x' is not a valid integer value."),
             qPrintable(QStringLiteral("%1 characters: %2...").arg(seen.text.size()).arg(seen.text.left(20))));
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    EditBoxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "edit_box_test.moc"
