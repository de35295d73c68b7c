// The program under a language written right to left (the test runs with
// LANGUAGE=he, ar or fa, and FRETBOARD_EXPECTED_CATALOGUE naming Qt's
// catalogue for it): Qt's own texts are in that language, and the window
// keeps its designed left-to-right layout.

#include "application.h"
#include "edit_box.h"
#include "tform1.h"

#include <QContextMenuEvent>
#include <QLibraryInfo>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>

#include <memory>

class RightToLeftTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void contextMenuInTheLanguage();
    void windowStaysLeftToRight();
    void gridKeepsItsLeadingSpaces();

private:
    std::unique_ptr<TForm1> form_;
};

void RightToLeftTest::init()
{
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    // Qt takes the catalogue's direction when it handles the language change.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

void RightToLeftTest::cleanup()
{
    form_.reset();
    Form1 = nullptr;
}

void RightToLeftTest::contextMenuInTheLanguage()
{
    QTranslator catalogue;
    QVERIFY(catalogue.load(qEnvironmentVariable("FRETBOARD_EXPECTED_CATALOGUE"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    const QString undo = catalogue.translate("QLineEdit", "&Undo");
    QVERIFY(!undo.isEmpty() && undo != QStringLiteral("&Undo"));

    auto *edit = form_->findChild<EditBox *>(QStringLiteral("Edit1"));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &event);
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    const QString first = menu->actions().first()->text().section(u'\t', 0, 0);
    menu->close();
    QCOMPARE(first, undo);
}

void RightToLeftTest::windowStaysLeftToRight()
{
    // The window as it shows, and as it shows when told outright to lay
    // itself out left to right: the same, before and after a calculation.
    for (const bool calculated : {false, true}) {
        if (calculated)
            form_->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
        const QImage shown = form_->grab().toImage();
        form_->setLayoutDirection(Qt::LeftToRight);
        const QImage leftToRight = form_->grab().toImage();
        form_->unsetLayoutDirection();
        QVERIFY2(shown == leftToRight, calculated ? "after a calculation" : "at start");
    }
    QCOMPARE(form_->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->layoutDirection(), Qt::LeftToRight);
}

void RightToLeftTest::gridKeepsItsLeadingSpaces()
{
    // Fret 2's number follows 4 spaces, its distance 23, from 2 pixels into
    // the cell: the first ink lies no nearer the cell's left edge.
    form_->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
    auto *grid = form_->findChild<QTableWidget *>(QStringLiteral("StringGrid1"));
    const QImage cells = grid->viewport()->grab().toImage();
    const QFontMetrics metrics(grid->font());
    for (const auto &[column, spaces] : {std::pair{0, 4}, std::pair{1, 23}}) {
        const QRect cell = grid->visualRect(grid->model()->index(1, column)).adjusted(0, 0, -1, -1);
        int firstInk = -1;
        for (int x = cell.left(); x < cell.right() && firstInk < 0; ++x) {
            for (int y = cell.top(); y < cell.bottom() && firstInk < 0; ++y) {
                if (qGray(cells.pixel(x, y)) < 100)
                    firstInk = x - cell.left();
            }
        }
        const int expected = 2 + metrics.horizontalAdvance(QString(spaces, u' '));
        QVERIFY2(firstInk >= expected - 1 && firstInk <= expected + 3,
                 qPrintable(QStringLiteral("column %1: first ink at %2, the text starts at %3")
                                .arg(column)
                                .arg(firstInk)
                                .arg(expected)));
    }
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    RightToLeftTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "right_to_left_test.moc"
