// The error box and the handler boundary under Qt's offscreen platform: what
// a handler throws is shown as plain text, in a box that fits its screen.

#include "application.h"
#include "box_watch.h"
#include "errorbox.h"
#include "fretcalc/fret_table.h"
#include "test_support.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using fretboard::testing::SeenBox;
using fretboard::testing::watchBox;

class ErrorBoxTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typedTextIsShownAsPlainText_data();
    void typedTextIsShownAsPlainText();
    void boxFitsItsScreen_data();
    void boxFitsItsScreen();
    void handlersThrowIntoTheBox_data();
    void handlersThrowIntoTheBox();
    void typedTextKeepsItsDirectionToItself_data();
    void typedTextKeepsItsDirectionToItself();
    void shortenedTypedTextKeepsItsDirectionToItself();
    void characterWithManyMarksIsShownShortened_data();
    void characterWithManyMarksIsShownShortened();

private:
    SeenBox showError(const QString &message)
    {
        return watchBox(window_.get(), [&] {
            static_cast<Application *>(qApp)->showError(message);
        });
    }

    std::unique_ptr<QWidget> window_;
    QTemporaryDir dir_;
};

void ErrorBoxTest::init()
{
    window_ = std::make_unique<QWidget>();
    window_->resize(300, 200);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void ErrorBoxTest::cleanup()
{
    window_.reset();
}

void ErrorBoxTest::typedTextIsShownAsPlainText_data()
{
    // A picture that a rich text label would load and show at its size.
    const QString picture = dir_.filePath(QStringLiteral("picture.png"));
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));

    QTest::addColumn<QString>("typed");
    QTest::newRow("bold") << "<b>x</b>";
    QTest::newRow("a picture") << QStringLiteral("<img src=%1>").arg(picture);
    QTest::newRow("a picture, quoted") << QStringLiteral("<img src=\"%1\" width=400 height=400>").arg(picture);
    QTest::newRow("a link") << "<a href=\"file:///etc/passwd\">passwd</a>";
    QTest::newRow("an entity") << "&lt;648&gt;";
    QTest::newRow("a table") << "<table><tr><td>1</td></tr></table>";
}

void ErrorBoxTest::typedTextIsShownAsPlainText()
{
    QFETCH(QString, typed);
    const QString message = QStringLiteral("'%1' is not a valid integer value").arg(typed);
    const SeenBox box = showError(message);

    QVERIFY(box.shown);
    QVERIFY(box.closedByReturn);
    QCOMPARE(box.textFormat, Qt::PlainText);
    QCOMPARE(box.labelFormat, Qt::PlainText);
    QCOMPARE(box.text, message + u'.');
    // Behind an unseen left-to-right mark, which assistive tools do not read.
    QCOMPARE(box.labelText, u'\u200E' + message + u'.');
    QCOMPARE(box.labelName, message + u'.');
    QCOMPARE(box.boxValue, message + u'.');
    // Nothing was loaded: a line of text is all the label holds.
    QVERIFY2(box.labelSize.height() < 100, qPrintable(QString::number(box.labelSize.height())));
}

void ErrorBoxTest::boxFitsItsScreen_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("whole");

    QString words;
    while (words.size() < 30'000)
        words += QStringLiteral("12 ");
    QTest::newRow("30,000 characters of words") << words << false;
    QTest::newRow("100,000 characters without a space") << QString(100'000, u'7') << false;
    QTest::newRow("a line longer than the screen is wide") << QString(400, u'W') << true;
    QTest::newRow("a few lines of words") << words.left(900) << true;
    QTest::newRow("short") << "abc" << true;
    QTest::newRow("ten million characters") << QString(10'000'000, u'7') << false;
    QTest::newRow("surrogate pairs") << QString::fromUtf8("\xF0\x9D\x84\x9E").repeated(20'000) << false;
}

void ErrorBoxTest::boxFitsItsScreen()
{
    QFETCH(QString, typed);
    QFETCH(bool, whole);
    const QString text = QStringLiteral("'%1' is not a valid integer value.").arg(typed);
    const SeenBox box = showError(text.chopped(1));

    QVERIFY(box.shown);
    QVERIFY(box.closedByReturn);
    if (!box.available.contains(box.frame)) {
        const std::unique_ptr<char[]> where(QTest::toString(std::pair{box.frame, box.available}));
        QFAIL(where.get());
    }
    QVERIFY(!box.labelClipped);
    QVERIFY(!box.okButton.isEmpty());
    QVERIFY(box.frame.contains(box.okButton));
    // Long words get zero-width spaces to wrap at, which show nothing, as the
    // left-to-right mark before the text does not.
    const QString shown = QString(box.labelText).remove(QChar(0x200B)).remove(QChar(0x200E));
    // Assistive tools read what shows, without what the box adds unseen.
    QCOMPARE(box.labelName, QString(shown).remove(QChar(0x2068)).remove(QChar(0x2069)));
    QCOMPARE(box.boxValue, box.labelName);
    // Never more than a box lays out at once: the ends of a longer text.
    QVERIFY2(box.labelName.size() <= ErrorBox::kMostShown + 1, qPrintable(QString::number(box.labelName.size())));
    if (whole) {
        QCOMPARE(shown, text);
    } else {
        // Shortened in the middle: the start of what was typed and the end of
        // the message stay.
        QVERIFY(shown.size() < text.size());
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        QVERIFY(cut > 0);
        QVERIFY(text.startsWith(shown.left(cut)));
        QVERIFY(text.endsWith(shown.mid(cut + 1)));
        QVERIFY(shown.endsWith(QStringLiteral("' is not a valid integer value.")));
        QVERIFY(!shown.at(cut - 1).isHighSurrogate());
        QVERIFY(!shown.at(cut + 1).isLowSurrogate());
    }
    // The title bar offers closing and nothing else.
    QVERIFY(box.flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(box.flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
}

void ErrorBoxTest::handlersThrowIntoTheBox_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("conversion error, NUL kept, bytes that are not UTF-8 shown as such")
        << 0 << QStringLiteral("'1\u00002\uFFFD\uFFFD' is not a valid integer value.");
    QTest::newRow("fret count error") << 1 << QString::fromStdString(fretcalc::testing::fretCountMessage()) + ".";
    QTest::newRow("standard exception") << 2 << QStringLiteral("out of range.");
    QTest::newRow("anything else") << 3 << QStringLiteral("Unknown error.");
}

void ErrorBoxTest::handlersThrowIntoTheBox()
{
    QFETCH(int, kind);
    QFETCH(QString, text);

    bool returned = false;
    const SeenBox box = watchBox(window_.get(), [&] {
        Application::runHandler([kind] {
            switch (kind) {
            case 0: {
                static constexpr char withNul[] = "1\0002\xE2\x82";
                throw fretcalc::EConvertError(std::string_view(withNul, sizeof withNul - 1));
            }
            case 1:
                fretcalc::CalculateFretTable("648", "0");
                break;
            case 2:
                throw std::out_of_range("out of range");
            default:
                throw 42;
            }
        });
        returned = true;
    });
    QVERIFY(returned);
    QVERIFY(box.shown);
    QCOMPARE(box.text, text);
    // The typed part, as the error tells it, stands alone in its isolate.
    // A screen reader's string would end at the NUL: it hears its symbol.
    if (kind == 0) {
        QCOMPARE(box.labelText,
                 QStringLiteral("\u200E'\u20681\u00002\uFFFD\uFFFD\u2069' is not a valid integer value."));
        QCOMPARE(box.labelName, QStringLiteral("'1\u24002\uFFFD\uFFFD' is not a valid integer value."));
    }
    QCOMPARE(box.caption, static_cast<Application *>(qApp)->title());
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(box.parent, window_.get());
    QVERIFY(box.windowBlocked);
    QVERIFY(box.closedByReturn);

    // A handler that does not throw shows nothing.
    const SeenBox none = watchBox(window_.get(), [] { Application::runHandler([] {}); });
    QVERIFY(!none.shown);
}

void ErrorBoxTest::typedTextKeepsItsDirectionToItself_data()
{
    // What the box reads, left to right, as written out by hand (drawn in
    // this order by force): the bidi controls show nothing and act inside
    // the quotes only.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("seen");
    const QString rest = QStringLiteral("' is not a valid integer value.");
    QTest::newRow("right-to-left override") << QStringLiteral("\u202E648") << QStringLiteral("'846") + rest;
    QTest::newRow("left-to-right override") << QStringLiteral("\u202D648") << QStringLiteral("'648") + rest;
    QTest::newRow("right-to-left embedding") << QStringLiteral("\u202Babc") << QStringLiteral("'abc") + rest;
    QTest::newRow("override closed twice")
        << QStringLiteral("\u202Eab\u202C\u202Ccd") << QStringLiteral("'bacd") + rest;
    QTest::newRow("left-to-right isolate left open") << QStringLiteral("\u2066abc") << QStringLiteral("'abc") + rest;
    QTest::newRow("right-to-left isolate left open") << QStringLiteral("\u2067abc") << QStringLiteral("'abc") + rest;
    QTest::newRow("first strong isolate left open") << QStringLiteral("\u2068abc") << QStringLiteral("'abc") + rest;
    QTest::newRow("a pop without its isolate, then an override")
        << QStringLiteral("\u2069\u202E648") << QStringLiteral("'846") + rest;
    QTest::newRow("pops and isolates unbalanced")
        << QStringLiteral("\u2069\u2069\u2067\u2067\u202E64") << QStringLiteral("'46") + rest;
    QTest::newRow("right-to-left mark") << QStringLiteral("\u200F648") << QStringLiteral("'648") + rest;
    QTest::newRow("Hebrew") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD")
                            << QStringLiteral("'\u05DD\u05D5\u05DC\u05E9") + rest;
    QTest::newRow("Hebrew and digits") << QStringLiteral("\u05D0\u05D1 12")
                                       << QStringLiteral("'12 \u05D1\u05D0") + rest;
    QTest::newRow("Arabic letter mark") << QStringLiteral("\u061C648") << QStringLiteral("'648") + rest;
    QTest::newRow("Hebrew in an isolate of its own")
        << QStringLiteral("\u2066\u05D0\u2069") << QStringLiteral("'\u05D0") + rest;
}

void ErrorBoxTest::typedTextKeepsItsDirectionToItself()
{
    QFETCH(QString, typed);
    QFETCH(QString, seen);

    const SeenBox box = watchBox(window_.get(), [&] {
        Application::runHandler([&] { fretcalc::CalculateFretTable(typed.toStdString(), "24", "."); });
    });
    QVERIFY(box.shown);
    // The message is the program's, as it stands, and so it is read: the
    // controls typed stay, the ones the box adds to show it do not.
    QCOMPARE(box.text, QStringLiteral("'%1' is not a valid integer value.").arg(typed));
    QCOMPARE(box.labelName, box.text);
    QCOMPARE(box.boxValue, box.text);

    // The box's paragraph runs left to right, whatever direction the typed
    // text starts in (a paragraph takes that of its first strong letter,
    // outside isolates), as the label's document lays it out.
    QTextDocument document;
    document.setPlainText(box.labelText);
    QCOMPARE(document.begin().textDirection(), Qt::LeftToRight);

    // The label's text drawn as one line, against the text it should read.
    const auto drawn = [&](const QString &text) {
        QTextLayout layout(text, QApplication::font());
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        QImage image(qCeil(line.naturalTextWidth()) + 4, qCeil(line.height()) + 4, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        layout.draw(&painter, QPointF(2, 2));
        return image;
    };
    const QString inThisOrder = u'\u202D' + seen + u'\u202C';
    if (drawn(box.labelText) != drawn(inThisOrder)) {
        drawn(box.labelText).save(QStringLiteral("error-box-shown.png"));
        drawn(inThisOrder).save(QStringLiteral("error-box-expected.png"));
        QFAIL("the box does not read as expected (error-box-shown.png, error-box-expected.png)");
    }
}

void ErrorBoxTest::shortenedTypedTextKeepsItsDirectionToItself()
{
    // Too long to show whole: the isolate holds what shows of the typed
    // text, the ellipsis with it, and closes before the program's words.
    const QString typed = u'\u202E' + QString(100'000, u'7');
    const SeenBox box = watchBox(window_.get(), [&] {
        Application::runHandler([&] { fretcalc::CalculateFretTable(typed.toStdString(), "24", "."); });
    });
    QVERIFY(box.shown);
    const QString shown = QString(box.labelText).remove(QChar(0x200B)).remove(QChar(0x200E));
    const QString rest = QStringLiteral("' is not a valid integer value.");
    QVERIFY(shown.startsWith(QStringLiteral("'\u2068\u202E7")));
    QVERIFY(shown.endsWith(QStringLiteral("7\u2069") + rest));
    QCOMPARE(shown.count(QChar(0x2068)), 1);
    QCOMPARE(shown.count(QChar(0x2069)), 1);
    QVERIFY(shown.indexOf(QChar(0x2026)) < shown.indexOf(QChar(0x2069)));
}

void ErrorBoxTest::characterWithManyMarksIsShownShortened_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("start");
    const QString acute(1, QChar(0x0301));
    QTest::newRow("a digit and 20,000 accents") << u'6' + acute.repeated(20'000) << u'6' + acute.repeated(31);
    QTest::newRow("a digit and a million accents") << u'6' + acute.repeated(1'000'000) << u'6' + acute.repeated(31);
    // Emoji sequences with skin tones and joiners are one character of up to
    // about twenty code units: shown whole.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x91\xA9"
                                             "\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x91\xA7\xF0\x9F\x8F\xBD");
    QTest::newRow("a family emoji") << family << family;
}

void ErrorBoxTest::characterWithManyMarksIsShownShortened()
{
    QFETCH(QString, typed);
    QFETCH(QString, start);
    const SeenBox box = watchBox(window_.get(), [&] {
        Application::runHandler([&] { fretcalc::CalculateFretTable(typed.toStdString(), "24", "."); });
    });
    QVERIFY(box.shown);
    QCOMPARE(box.text, QStringLiteral("'%1' is not a valid integer value.").arg(typed));
    // The character keeps its first marks, and an ellipsis stands for the
    // rest; the message after it is whole.
    const QString shown = QString(box.labelText).remove(QChar(0x200B)).remove(QChar(0x200E));
    const QString rest = QStringLiteral("\u2069' is not a valid integer value.");
    const QString ellipsis = start == typed ? QString() : QStringLiteral("\u2026");
    const QString expected = QStringLiteral("'\u2068") + start + ellipsis + rest;
    QCOMPARE(shown, expected);
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    ErrorBoxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "errorbox_test.moc"
