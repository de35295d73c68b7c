// The edit boxes with long texts, under Qt's offscreen platform: a repaint
// costs the same whatever the box holds, and the box looks and answers the
// mouse as Qt's own edit box does with the same text.

#include "application.h"
#include "edit_box.h"
#include "tform1.h"

#include <QLineEdit>
#include <QPicture>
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
    void longTextsCalculateExactly();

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
    QTest::addColumn<QString>("gesture");  // "click x", "shift-click x", "drag x1 x2", "double x"
    QTest::addColumn<int>("cursorBefore"); // negative: from the end
    for (const int before : {-1, 0, 3000}) {
        const QString where = before < 0 ? "at the end" : QStringLiteral("at %1").arg(before);
        for (const int x : {3, 10, 17, 28}) {
            QTest::addRow("click %d, cursor %s", x, qPrintable(where)) << QStringLiteral("click %1").arg(x) << before;
            QTest::addRow("double click %d, cursor %s", x, qPrintable(where))
                << QStringLiteral("double %1").arg(x) << before;
            QTest::addRow("shift+click %d, cursor %s", x, qPrintable(where))
                << QStringLiteral("shift-click %1").arg(x) << before;
        }
        QTest::addRow("drag right to left, cursor %s", qPrintable(where)) << "drag 25 5" << before;
        QTest::addRow("drag left to right, cursor %s", qPrintable(where)) << "drag 5 25" << before;
    }
}

void EditBoxTest::mouseActsAsInQtsOwnBox()
{
    QFETCH(QString, gesture);
    QFETCH(int, cursorBefore);

    const int size = int(EditBox::kWholeLayoutLimit) + 1000;
    const Pair boxes = pair(mixedText(size));
    const QStringList words = gesture.split(u' ');
    const int y = boxes.ours->height() / 2;
    // Read at once: a click in the other box takes the focus and the
    // selection away.
    QList<std::tuple<int, int, QString>> results;
    QList<int> clickedAt;
    for (QLineEdit *box : {static_cast<QLineEdit *>(boxes.ours), boxes.qt.get()}) {
        box->setCursorPosition(cursorBefore < 0 ? size : cursorBefore);
        box->grab(); // where the scroll stands follows the paint
        const QPoint at(words[1].toInt(), y);
        if (words[0] == u"click") {
            QTest::mouseClick(box, Qt::LeftButton, {}, at);
        } else if (words[0] == u"shift-click") {
            QTest::mouseClick(box, Qt::LeftButton, Qt::ShiftModifier, at);
        } else if (words[0] == u"double") {
            QTest::mouseClick(box, Qt::LeftButton, {}, at);
            clickedAt << box->cursorPosition();
            QTest::mouseDClick(box, Qt::LeftButton, {}, at);
        } else {
            const QPoint to(words[2].toInt(), y);
            QTest::mousePress(box, Qt::LeftButton, {}, at);
            QTest::mouseMove(box, to);
            QTest::mouseRelease(box, Qt::LeftButton, {}, to);
        }
        results << std::tuple{box->cursorPosition(), box->selectionStart(), box->selectedText()};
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

void EditBoxTest::longTextsCalculateExactly()
{
    // The whole text is read: ten million zeros before 648 are 648.
    auto *box = form_->findChild<EditBox *>(QStringLiteral("Edit1"));
    box->selectAll();
    box->insert(QString(10'000'000, u'0') + QStringLiteral("648"));
    form_->Button1Click();
    auto *grid = form_->findChild<QTableWidget *>(QStringLiteral("StringGrid1"));
    QCOMPARE(grid->rowCount(), 24);
    QCOMPARE(grid->item(23, 1)->text().trimmed(), QStringLiteral("486"));
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    EditBoxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "edit_box_test.moc"
