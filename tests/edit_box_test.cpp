// The edit boxes with long texts, under Qt's offscreen platform: a repaint
// costs the same whatever the box holds, and the box looks and answers the
// mouse and the keys as Qt's own edit box does with the same text.

#include "application.h"
#include "box_watch.h"
#include "edit_box.h"
#include "edit_box_support.h"
#include "tform1.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPicture>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <tuple>

using fretboard::testing::BoxState;
using fretboard::testing::describe;
using fretboard::testing::onBoth;
using fretboard::testing::press;
using fretboard::testing::stateOf;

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
    void toolsGetEveryTextItemAtOnce_data();
    void toolsGetEveryTextItemAtOnce();
    void toolsFindTheWordsAndSentences();
    void pasteStopsAtALineBreak_data();
    void pasteStopsAtALineBreak();
    void everyReadingOfTheTextIsTheText();
    void dropActsAsInQtsOwnBox();
    void longTextsCalculateExactly();
    void longTextsAreQuotedWhole();

private:
    // Qt's own box and the window's, side by side with the same settings.
    struct Pair {
        std::unique_ptr<QLineEdit> qt;
        EditBox *ours;
    };
    static bool isOurs(const EditBox *) { return true; }
    static bool isOurs(const QLineEdit *) { return false; }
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
    onBoth(ours, qt.get(), [&](auto *box) { box->setText(text); });
    return {std::move(qt), ours};
}

void EditBoxTest::repaintCostsNoMoreForALongerText_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("just past what is laid out whole") << qsizetype(8'193);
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

    const int size = 5'096;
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
    const auto each = [&](auto *box) {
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
    };
    each(boxes.ours);
    each(boxes.qt.get());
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
    QTest::addColumn<bool>("byTool");      // the cursor placed by an assistive tool
    for (const auto &[before, byTool] : {std::pair{-1, false}, std::pair{0, false}, std::pair{3000, false},
                                         std::pair{-1, true}, std::pair{3000, true}}) {
        const QString where = (before < 0 ? QStringLiteral("at the end") : QStringLiteral("at %1").arg(before)) +
                              (byTool ? QStringLiteral(", placed by a tool") : QString());
        for (const int x : {3, 10, 17, 28}) {
            QTest::addRow("click %d, cursor %s", x, qPrintable(where))
                << QStringLiteral("click %1").arg(x) << before << byTool;
            QTest::addRow("double click %d, cursor %s", x, qPrintable(where))
                << QStringLiteral("double %1").arg(x) << before << byTool;
            QTest::addRow("triple click %d, cursor %s", x, qPrintable(where))
                << QStringLiteral("triple %1").arg(x) << before << byTool;
            QTest::addRow("shift+click %d, cursor %s", x, qPrintable(where))
                << QStringLiteral("shift-click %1").arg(x) << before << byTool;
        }
        QTest::addRow("drag right to left, cursor %s", qPrintable(where)) << "drag 25 5" << before << byTool;
        QTest::addRow("drag left to right, cursor %s", qPrintable(where)) << "drag 5 25" << before << byTool;
    }
}

void EditBoxTest::mouseActsAsInQtsOwnBox()
{
    QFETCH(QString, gesture);
    QFETCH(int, cursorBefore);
    QFETCH(bool, byTool);

    const int size = 5'096;
    const Pair boxes = pair(mixedText(size));
    const QStringList words = gesture.split(u' ');
    const int y = boxes.ours->height() / 2;
    // Read at once: a click in the other box takes the focus and the
    // selection away.
    QList<std::tuple<int, int, QString>> results;
    QList<int> clickedAt;
    const auto each = [&](auto *box) {
        if (byTool) {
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
    };
    each(boxes.ours);
    each(boxes.qt.get());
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

void EditBoxTest::keysActAsInQtsOwnBox_data()
{
    // "long": keyText of 10^5 characters; "zeros n": n zeros, then 648;
    // "hebrew long", "hebrew": Hebrew words and digits, 10^5 and a few
    QTest::addColumn<QString>("text");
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
    // (No redo: QLineEdit's puts the cursor one past where the typing after
    // the move began, where its history recorded the move.)
    QTest::newRow("a move parts the typing") << "long" << 50'000 << x << R"("ab" Left "c" Undo Undo)";
    QTest::newRow("a redo puts back the selection the next edit replaced")
        << "long" << 50'000 << x << R"("ab" Shift+Left "c" Undo Undo Redo)";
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
    // Qt 6.4's QLineEdit takes a word more from a selection too.
    QTest::newRow("Ctrl+Backspace and Ctrl+Delete with a selection")
        << "long" << 50'010 << x << "Shift+Left Shift+Left Ctrl+Backspace Undo Shift+Right Ctrl+Delete Undo";
    QTest::newRow("Ctrl+Backspace and Ctrl+Delete with a selection, at 5000 characters")
        << "zeros 4997" << 4'998 << x << "Shift+Left Shift+Left Ctrl+Backspace Undo Shift+Right Ctrl+Delete";
    // An edit ends what could be redone, also one that brings the text back
    // to what it was where the redo would begin.
    QTest::newRow("an edit back to the text before a paste ends its redo")
        << "zeros 4087" << -1 << "0123456789" << R"(Paste Undo "5" Backspace Redo)";
    // Moves follow the text's direction, as in QLineEdit: in a text that
    // starts right to left, Right goes back towards its start.
    QTest::newRow("moves in a right-to-left text") << "hebrew long" << 0 << x
                                                   << "Home Right End Left Home Ctrl+Right End Ctrl+Left Left Left "
                                                      "Shift+Right Ctrl+Shift+Left Right";
    QTest::newRow("moves in a short right-to-left text") << "hebrew" << 0 << x
                                                         << "Home Right Right End Left Ctrl+Left Ctrl+Right";
}

void EditBoxTest::keysActAsInQtsOwnBox()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, clipboard);
    QFETCH(QString, keys);

    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD 12 ");
    const QString start = text == u"long"           ? keyText(100'000)
                          : text == u"limit"        ? keyText(4'096).left(4'095)
                          : text == u"hebrew long"  ? hebrew.repeated(100'000 / hebrew.size())
                          : text == u"hebrew"       ? hebrew + QStringLiteral("648")
                          : text.startsWith(QStringLiteral("zeros "))
                              ? QString(text.sliced(6).toInt(), u'0') + QStringLiteral("648")
                              : text;
    const Pair boxes = pair(start);
    QList<QList<BoxState>> states;
    QList<QString> clipboards;
    QList<QList<qsizetype>> signalled; // text changed, edited
    const auto each = [&](auto *box) {
        QGuiApplication::clipboard()->setText(clipboard == u"long" ? keyText(100'000) : clipboard);
        box->setFocus(Qt::OtherFocusReason);
        box->setCursorPosition(int(cursor < 0 ? start.size() + 1 + cursor : cursor));
        QSignalSpy changed(box, &std::remove_reference_t<decltype(*box)>::textChanged);
        QSignalSpy edited(box, &std::remove_reference_t<decltype(*box)>::textEdited);
        QList<BoxState> after;
        for (const QString &key : keys.split(u' ')) {
            press(box, key);
            after << stateOf(box);
        }
        states << after;
        clipboards << QGuiApplication::clipboard()->text();
        signalled << QList<qsizetype>{changed.size(), edited.size()};
    };
    each(boxes.ours);
    each(boxes.qt.get());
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
    const auto each = [&](auto *box) {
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
    };
    each(boxes.ours);
    each(boxes.qt.get());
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
    const auto each = [&](auto *box) {
        box->setFocus(Qt::OtherFocusReason);
        box->setCursorPosition(50'000);
        QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClicks(box, QStringLiteral("5"));
        QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(box, &event);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = box->template findChild<QMenu *>()) && menu->isVisible());
        QList<std::pair<QString, bool>> shown;
        for (QAction *action : menu->actions())
            shown.emplaceBack(action->text(), action->isEnabled());
        entries << shown;
        // Cut through the menu, then undone through a new one.
        for (const QString &name : {QLineEdit::tr("Cu&t"), QLineEdit::tr("&Undo")}) {
            if (!menu) {
                QCoreApplication::sendEvent(box, &event);
                QTRY_VERIFY((menu = box->template findChild<QMenu *>()) && menu->isVisible());
            }
            const QList<QAction *> actions = menu->actions();
            const auto chosen = std::find_if(actions.begin(), actions.end(), [&](QAction *action) {
                return action->text().section(u'\t', 0, 0) == name;
            });
            QVERIFY2(chosen != actions.end(), qPrintable(name));
            menu->close();
            (*chosen)->trigger();
            QTRY_VERIFY(!box->template findChild<QMenu *>());
            menu = nullptr;
        }
        after << stateOf(box);
    };
    each(boxes.ours);
    each(boxes.qt.get());
    QCOMPARE(entries[0], entries[1]);
    QVERIFY2(after[0] == after[1], qPrintable(describe(after[0]) + QStringLiteral("; Qt's ") + describe(after[1])));
    QCOMPARE(boxes.ours->text().size(), keyText(100'000).size());
}

void EditBoxTest::toolsReadAndEditTheWholeText()
{
    // An assistive tool reads the text the box holds, long or short, and
    // its edits go where it says.
    auto *box = form_->findChild<EditBox *>(QStringLiteral("Edit1"));
    QAccessibleInterface *tool = QAccessible::queryAccessibleInterface(box);
    QVERIFY(tool && tool->textInterface() && tool->editableTextInterface());
    QCOMPARE(tool->text(QAccessible::Value), QStringLiteral("648"));
    // A NUL goes to a tool as its symbol: over D-Bus a string ends at a NUL.
    box->setText(QStringLiteral("6\u00004"));
    const QString withSymbol = QStringLiteral("6\u24004");
    QCOMPARE(tool->text(QAccessible::Value), withSymbol);
    QCOMPARE(tool->textInterface()->characterCount(), 3);
    QCOMPARE(tool->textInterface()->text(0, 3), withSymbol);
    int from = 0, to = 0;
    QCOMPARE(tool->textInterface()->textAtOffset(1, QAccessible::CharBoundary, &from, &to), QStringLiteral("\u2400"));
    QCOMPARE(tool->textInterface()->textAtOffset(0, QAccessible::LineBoundary, &from, &to), withSymbol);
    QCOMPARE(box->text(), QStringLiteral("6\u00004"));
    box->setText(QStringLiteral("648"));
    box->setFocus(Qt::TabFocusReason);
    const QString pasted = keyText(100'000);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(tool->text(QAccessible::Value), pasted);
    QCOMPARE(tool->textInterface()->characterCount(), pasted.size());
    QCOMPARE(tool->textInterface()->cursorPosition(), pasted.size());
    QCOMPARE(tool->textInterface()->text(50'000, 50'005), pasted.mid(50'000, 5));
    tool->editableTextInterface()->insertText(0, QStringLiteral("7"));
    QCOMPARE(box->text(), QStringLiteral("7") + pasted);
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
        onBoth(boxes.ours, boxes.qt.get(), [&](auto *box) { box->setCursorPosition(cursor); });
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

// Every item a screen reader asks for (a character, word, sentence or line
// before, at or after an offset), at every offset from 0 to the length:
// answered, within the text, and holding the offset as the query says.
// Qt 6.4's own answer for a word or sentence at the end of the text never
// comes (Orca asks for it on Ctrl+Left with the cursor at the end): a query
// still under way after a minute ends the test.
void EditBoxTest::toolsGetEveryTextItemAtOnce_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("step"); // between the offsets tried away from the ends
    QTest::newRow("648") << QStringLiteral("648") << 1;
    QTest::newRow("one character") << QStringLiteral("x") << 1;
    QTest::newRow("words, sentences, marks, emoji, controls")
        << QStringLiteral("Ab 12.5 mm. e\u0301x \U0001F468\u200D\U0001F469\u200D\U0001F467!  \u05E9\u05DC\u05D5\u05DD "
                          "\u202Eq\u2069\t?")
        << 1;
    QTest::newRow("5,000 characters") << keyText(5'000) << 7;
    QTest::newRow("100,000 characters") << keyText(100'000) << 997;
}

void EditBoxTest::toolsGetEveryTextItemAtOnce()
{
    QFETCH(QString, text);
    QFETCH(int, step);
    auto *box = form_->findChild<EditBox *>(QStringLiteral("Edit1"));
    box->setText(text);
    box->setCursorPosition(int(text.size()));
    QAccessibleTextInterface *tool = QAccessible::queryAccessibleInterface(box)->textInterface();
    QVERIFY(tool);

    std::atomic<bool> done = false;
    std::unique_ptr<QThread> watch(QThread::create([&done] {
        for (int i = 0; i < 600 && !done; ++i)
            QThread::msleep(100);
        if (!done)
            qFatal("an assistive tool's query did not come back");
    }));
    watch->start();
    const auto finish = qScopeGuard([&] {
        done = true;
        watch->wait();
    });

    const int size = int(text.size());
    QList<int> offsets;
    for (int offset = 0; offset <= size; offset += (offset < 40 || offset > size - 40) ? 1 : step)
        offsets << offset;
    if (offsets.last() != size)
        offsets << size;
    offsets << -1 << -2; // the length and the cursor, as tools ask for them
    using Query = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int *, int *) const;
    const std::tuple<Query, int, const char *> queries[] = {
        {&QAccessibleTextInterface::textAtOffset, 0, "at"},
        {&QAccessibleTextInterface::textBeforeOffset, -1, "before"},
        {&QAccessibleTextInterface::textAfterOffset, 1, "after"},
    };
    for (const auto &[query, which, name] : queries) {
        for (const QAccessible::TextBoundaryType type :
             {QAccessible::WordBoundary, QAccessible::SentenceBoundary, QAccessible::CharBoundary,
              QAccessible::LineBoundary, QAccessible::ParagraphBoundary, QAccessible::NoBoundary}) {
            for (const int asked : offsets) {
                const int offset = asked == -1 ? size : asked == -2 ? box->cursorPosition() : asked;
                int start = -3, end = -3;
                const QString item = (tool->*query)(asked, type, &start, &end);
                const QString where = QStringLiteral("%1 offset %2, boundary %3: %4 to %5")
                                          .arg(QLatin1String(name))
                                          .arg(asked)
                                          .arg(int(type))
                                          .arg(start)
                                          .arg(end);
                QVERIFY2(0 <= start && start <= end && end <= size, qPrintable(where));
                QVERIFY2(item == text.mid(start, end - start), qPrintable(where));
                if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary ||
                    type == QAccessible::NoBoundary) {
                    QVERIFY2(start == 0 && end == size, qPrintable(where));
                } else if (which == 0) {
                    QVERIFY2(offset == size ? start == size && end == size : start <= offset && offset < end,
                             qPrintable(where));
                } else if (which < 0) {
                    QVERIFY2(end <= offset, qPrintable(where));
                } else {
                    QVERIFY2(start > offset || (offset == size && start == size), qPrintable(where));
                }
            }
        }
    }
}

void EditBoxTest::toolsFindTheWordsAndSentences()
{
    // What a screen reader reads of "648 mm. Ok" with its word and sentence
    // queries: the word, or the spaces, at an offset; none at the end, and
    // the last word before it.
    auto *box = form_->findChild<EditBox *>(QStringLiteral("Edit1"));
    box->setText(QStringLiteral("648 mm. Ok"));
    QAccessibleTextInterface *tool = QAccessible::queryAccessibleInterface(box)->textInterface();
    struct Case {
        int offset;
        QAccessible::TextBoundaryType type;
        int which; // -1 before, 0 at, 1 after
        QString item;
        int start;
    };
    const QString ok = QStringLiteral("Ok");
    const Case cases[] = {
        {0, QAccessible::WordBoundary, 0, QStringLiteral("648"), 0},
        {2, QAccessible::WordBoundary, 0, QStringLiteral("648"), 0},
        {3, QAccessible::WordBoundary, 0, QStringLiteral(" "), 3},
        {5, QAccessible::WordBoundary, 0, QStringLiteral("mm"), 4},
        {10, QAccessible::WordBoundary, 0, QString(), 10},
        {10, QAccessible::WordBoundary, -1, ok, 8},
        {0, QAccessible::WordBoundary, 1, QStringLiteral(" "), 3},
        {8, QAccessible::WordBoundary, 1, QString(), 10},
        {1, QAccessible::SentenceBoundary, 0, QStringLiteral("648 mm. "), 0},
        {9, QAccessible::SentenceBoundary, 0, ok, 8},
        {10, QAccessible::SentenceBoundary, 0, QString(), 10},
        {10, QAccessible::SentenceBoundary, -1, ok, 8},
        {1, QAccessible::SentenceBoundary, 1, ok, 8},
        {10, QAccessible::CharBoundary, -1, QStringLiteral("k"), 9},
    };
    for (const Case &c : cases) {
        int start = -3, end = -3;
        const QString item = c.which < 0   ? tool->textBeforeOffset(c.offset, c.type, &start, &end)
                             : c.which > 0 ? tool->textAfterOffset(c.offset, c.type, &start, &end)
                                           : tool->textAtOffset(c.offset, c.type, &start, &end);
        const QString where = QStringLiteral("%1 offset %2, boundary %3").arg(c.which).arg(c.offset).arg(int(c.type));
        QVERIFY2(item == c.item, qPrintable(where + QStringLiteral(": \"%1\"").arg(item)));
        QVERIFY2(start == c.start, qPrintable(where + QStringLiteral(": from %1").arg(start)));
    }
}

void EditBoxTest::pasteStopsAtALineBreak_data()
{
    // A number copied from a spreadsheet's cell or a terminal's line comes
    // with its line break: the box takes the text before it, as a one-line
    // box of the desktop the window was designed for does.
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("box");
    QTest::newRow("CR LF") << "648\r\n" << "648";
    QTest::newRow("LF") << "648\n" << "648";
    QTest::newRow("CR") << "648\r" << "648";
    QTest::newRow("two lines") << "648\n24" << "648";
    QTest::newRow("a line separator") << QStringLiteral("648\u2028") << "648";
    QTest::newRow("a paragraph separator") << QStringLiteral("648\u2029") << "648";
    QTest::newRow("a next line") << QStringLiteral("648\u0085") << "648";
    QTest::newRow("a line break first") << "\n648" << "";
    QTest::newRow("none") << "648" << "648";
    QTest::newRow("a tab, no line break") << "648\t" << "648\t";
}

void EditBoxTest::pasteStopsAtALineBreak()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, box);
    auto *edit = form_->findChild<EditBox *>(QStringLiteral("Edit1"));
    const auto pasted = [&](const std::function<void()> &paste) {
        edit->setText(QStringLiteral("12"));
        edit->selectAll();
        QGuiApplication::clipboard()->setText(clipboard);
        paste();
        return edit->text();
    };
    // With the keys, the menu's Paste and a drop.
    QCOMPARE(pasted([&] { QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier); }), box);
    QCOMPARE(pasted([&] { QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier); }), box);
    QCOMPARE(pasted([&] { edit->paste(); }), box);
    // A drop, offered as a copy, as a move (Shift) or a move only. Where
    // only a part goes in, the source is told of a copy, or of nothing where
    // it cannot copy: told of a move, it would delete the rest.
    const bool cut = box != clipboard;
    const struct {
        Qt::DropActions offered;
        Qt::KeyboardModifiers modifiers;
        bool accepted;
        Qt::DropAction action;
    } drops[] = {
        {Qt::CopyAction, {}, true, Qt::CopyAction},
        {Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, true, cut ? Qt::CopyAction : Qt::MoveAction},
        {Qt::MoveAction, {}, !cut, Qt::MoveAction},
    };
    for (const auto &offer : drops) {
        const QString what = QStringLiteral("offered %1, told %2").arg(int(offer.offered)).arg(int(offer.action));
        QMimeData data;
        data.setText(clipboard);
        QDropEvent drop(QPointF(edit->width() - 2, edit->height() / 2), offer.offered, &data, Qt::LeftButton,
                        offer.modifiers);
        drop.ignore();
        QCOMPARE(pasted([&] {
                     struct Handlers : QWidget {
                         using QWidget::dropEvent;
                     };
                     (edit->*static_cast<void (QWidget::*)(QDropEvent *)>(&Handlers::dropEvent))(&drop);
                 }),
                 offer.accepted ? QStringLiteral("12") + box : QStringLiteral("12"));
        QVERIFY2(drop.isAccepted() == offer.accepted, qPrintable(what));
        if (offer.accepted)
            QVERIFY2(drop.dropAction() == offer.action, qPrintable(what + QStringLiteral(": ") +
                                                                    QString::number(int(drop.dropAction()))));
    }

    // The window calculates with what the box shows: 648 is the table's.
    if (box == u"648") {
        pasted([&] { QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier); });
        auto *button = form_->findChild<QPushButton *>(QStringLiteral("Button1"));
        const fretboard::testing::SeenBox seen =
            fretboard::testing::watchBox(form_.get(), [&] { QTest::keyClick(button, Qt::Key_Return); });
        QVERIFY2(!seen.shown, qPrintable(seen.text));
        auto *grid = form_->findChild<QTableWidget *>(QStringLiteral("StringGrid1"));
        QCOMPARE(grid->item(23, 1)->text().trimmed(), QStringLiteral("486"));
    }
}

void EditBoxTest::everyReadingOfTheTextIsTheText()
{
    // Whoever reads the box, by any of its public functions, its property,
    // its user property (as Qt's item views and data mappers read a
    // widget's value) or through an assistive tool, reads the text the box
    // holds, long or short: no base class keeps another.
    auto *box = form_->findChild<EditBox *>(QStringLiteral("Edit1"));
    QVERIFY(!qobject_cast<QLineEdit *>(box));
    box->setFocus(Qt::TabFocusReason);
    const QString pasted = QString(100'000, u'0') + QStringLiteral("648");
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(box, QStringLiteral("5"));
    QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
    const QString expected = pasted + u'5';
    QCOMPARE(box->text(), expected);
    QCOMPARE(box->property("text").toString(), expected);
    QCOMPARE(box->metaObject()->userProperty().read(box).toString(), expected);
    QCOMPARE(box->selectedText(), QStringLiteral("5"));
    QCOMPARE(box->cursorPosition(), expected.size() - 1);
    QCOMPARE(box->inputMethodQuery(Qt::ImAbsolutePosition).toInt(), expected.size() - 1);
    QAccessibleInterface *tool = QAccessible::queryAccessibleInterface(box);
    QCOMPARE(tool->text(QAccessible::Value), expected);
    QCOMPARE(tool->textInterface()->characterCount(), expected.size());
}

void EditBoxTest::dropActsAsInQtsOwnBox()
{
    // A long text dropped on a short one, then a short one dropped on that:
    // each goes in where it is dropped, as in Qt's own box.
    const Pair boxes = pair(QStringLiteral("648"));
    // Qt hands drop events only to the target of a drag it runs itself; the
    // box's own handlers take them here.
    struct Handlers : QWidget {
        using QWidget::dragMoveEvent;
        using QWidget::dropEvent;
    };
    void (QWidget::*const dragMoveEvent)(QDragMoveEvent *) = &Handlers::dragMoveEvent;
    void (QWidget::*const dropEvent)(QDropEvent *) = &Handlers::dropEvent;
    QList<QList<BoxState>> states;
    const auto each = [&](auto *box) {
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
            QVERIFY2(drop.isAccepted(), isOurs(box) ? "ours" : "Qt's");
            after << stateOf(box);
        }
        states << after;
    };
    each(boxes.ours);
    each(boxes.qt.get());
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
