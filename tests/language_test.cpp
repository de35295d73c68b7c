// The program under a Russian locale (the test runs with LANG and LC_ALL set
// to ru_RU.UTF-8): Qt's own texts are Russian, the program's own texts are
// exactly as designed, English ones included.

#include "application.h"
#include "box_watch.h"
#include "edit_box.h"
#include "tform1.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>

#include <memory>

// Checks which texts follow the user's language and which do not, by driving a real TForm1 through
// Qt Test. Each test function, and each row of a data-driven one, gets a new form from init() and
// loses it in cleanup(), so no text typed or menu opened carries over. The tests find the controls
// by object name and compare exact strings. The error box test goes through errorBoxFor(), which
// enters a value, presses the button and hands back what watchBox saw.
class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void contextMenuInTheUsersLanguage_data();
    void contextMenuInTheUsersLanguage();
    void ownTextsStayAsDesigned();
    void errorBoxKeepsItsTexts_data();
    void errorBoxKeepsItsTexts();

private:
    fretboard::testing::SeenBox errorBoxFor(const QString &scaleLength);

    std::unique_ptr<TForm1> form_;
};

void LanguageTest::init()
{
    form_ = std::make_unique<TForm1>();
    form_->show();
    // A failure here makes Qt Test skip the test function, though cleanup() still runs.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void LanguageTest::cleanup()
{
    form_.reset();
}

void LanguageTest::contextMenuInTheUsersLanguage_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("Edit1") << "Edit1";
    QTest::newRow("Edit2") << "Edit2";
}

void LanguageTest::contextMenuInTheUsersLanguage()
{
    QFETCH(QString, box);
    // Fails early when the run lacks the Russian locale, rather than later with a puzzling
    // difference in the menu texts.
    QCOMPARE(QLocale().language(), QLocale::Russian);

    auto *edit = form_->findChild<EditBox *>(box);
    QVERIFY(edit);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &event);
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        // An action's text may carry its shortcut after a tab, so "A\tB" is cut to "A"; the
        // ampersands stay and are compared too.
        if (!action->isSeparator())
            texts << action->text().section(u'\t', 0, 0); // without the shortcut
    }
    // Closed before the comparison, because a failing QCOMPARE returns at once and would leave the
    // popup open for the next row.
    menu->close();

    // Qt's Russian catalogue, as Debian 12 ships it (qt6-translations-l10n).
    const QStringList russian = {"&Отменить действие", "&Повторить действие", "&Вырезать", "&Копировать",
                                 "В&ставить", "Удалить", "Выделить всё"};
    QCOMPARE(texts, russian);
}

void LanguageTest::ownTextsStayAsDesigned()
{
    QCOMPARE(form_->windowTitle(), QStringLiteral("Расчет грифа"));
    QCOMPARE(form_->findChild<QLabel *>("Label1")->text(), QStringLiteral("Длина мензуры"));
    QCOMPARE(form_->findChild<QLabel *>("Label2")->text(), QStringLiteral("количество ладов"));
    QCOMPARE(form_->findChild<QPushButton *>("Button1")->text(), QStringLiteral("Рассчитать"));
    QCOMPARE(form_->findChild<QPushButton *>("BitBtn1")->text(), QStringLiteral("&Close"));
    auto *grid = form_->findChild<QTableWidget *>("StringGrid1");
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), QStringLiteral(" Лады"));
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral(" Расстояние от верхнего порожка"));
}

void LanguageTest::errorBoxKeepsItsTexts_data()
{
    // Qt's Russian catalogue keeps "OK"; its Spanish one has "Aceptar", so a
    // box that took Qt's text would show that there.
    QTest::addColumn<QString>("extraCatalogue");
    // An empty name means that no further catalogue is installed.
    QTest::newRow("Russian") << QString();
    QTest::newRow("Spanish on top") << "qtbase_es";
}

void LanguageTest::errorBoxKeepsItsTexts()
{
    QFETCH(QString, extraCatalogue);
    QTranslator extra;
    if (!extraCatalogue.isEmpty()) {
        QVERIFY(extra.load(extraCatalogue, QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        // Qt asks the translator installed last first, so the Spanish texts win over those already
        // there.
        QCoreApplication::installTranslator(&extra);
        // As at start-up, Qt's widgets have taken the new texts before the box is made.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    }
    // Runs on early returns from failed checks as well, and before extra is destroyed, since it is
    // declared after it. In the Russian row there is nothing to remove, which is harmless.
    const auto remove = qScopeGuard([&] { QCoreApplication::removeTranslator(&extra); });

    const fretboard::testing::SeenBox box = errorBoxFor(QStringLiteral("abc"));
    QVERIFY(box.shown);
    QCOMPARE(box.text, QStringLiteral("'abc' is not a valid integer value."));
    // Comparing the whole list also proves that OK is the sole button.
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
}

fretboard::testing::SeenBox LanguageTest::errorBoxFor(const QString &scaleLength)
{
    form_->findChild<EditBox *>("Edit1")->setText(scaleLength);
    return fretboard::testing::watchBox(form_.get(), [this] {
        QTest::keyClick(form_->findChild<QPushButton *>("Button1"), Qt::Key_Return);
    });
}

int main(int argc, char **argv)
{
    // Must exist before the test creates any widget.
    Application app(argc, argv);
    LanguageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "language_test.moc"
