#include "errorbox.h"

#include "tools_text.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QLabel>

#include <QScreen>
#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <QShowEvent>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Qt's xcb platform writes the application's name as the title of a window
// whose title is empty, so that it is never blank in a task list; a box
// whose caption is empty by the title rule shows that empty caption.
void writeEmptyTitle(QWidget *window)
{
    if (QGuiApplication::platformName() != u"xcb")
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t netWmName = atom("_NET_WM_NAME");
    const xcb_atom_t utf8String = atom("UTF8_STRING");
    if (netWmName != XCB_ATOM_NONE && utf8String != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netWmName, utf8String, 8, 0, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
}

// Marks and joiners that one character may carry and still be laid out at
// once: more than any script or emoji sequence uses.
constexpr qsizetype kMostInCharacter = 32;

// A character followed by thousands of combining marks is one cluster, and
// shaping it costs the square of its length: seconds for a typed text of a
// digit and twenty thousand accents. Each character keeps its first marks,
// and an ellipsis says that the rest is left out.
QString withMarksBounded(const QString &text)
{
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    QString result;
    qsizetype from = 0;
    for (qsizetype to = characters.toNextBoundary(); to > 0; to = characters.toNextBoundary()) {
        if (to - from <= kMostInCharacter) {
            result += QStringView(text).sliced(from, to - from);
        } else {
            qsizetype keep = kMostInCharacter;
            if (text.at(from + keep - 1).isHighSurrogate())
                --keep;
            result += QStringView(text).sliced(from, keep);
            result += QChar(0x2026);
        }
        from = to;
    }
    return result;
}

// What assistive tools read of the box: the message as it shows, as they
// read its label.
class ErrorBoxAccessible : public QAccessibleWidget {
public:
    explicit ErrorBoxAccessible(ErrorBox *box) : QAccessibleWidget(box, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text t) const override
    {
        const auto *box = static_cast<const ErrorBox *>(widget());
        switch (t) {
        case QAccessible::Name: {
            const QString title = QAccessibleWidget::text(t);
            return title.isEmpty() ? box->accessibleText() : title;
        }
        case QAccessible::Value:
            return box->accessibleText();
        case QAccessible::Help:
            return box->informativeText();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface *accessibleErrorBox(const QString &className, QObject *object)
{
    if (className == QLatin1String("ErrorBox") && object && object->isWidgetType())
        return new ErrorBoxAccessible(static_cast<ErrorBox *>(object));
    return nullptr;
}

} // namespace

ErrorBox::ErrorBox(const QString &caption, const QString &text, QWidget *parent, qsizetype typedStart,
                   qsizetype typedLength)
    : QMessageBox(QMessageBox::Critical, caption, QString(), QMessageBox::Ok, parent,
                  Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint),
      fullText_(text)
{
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleErrorBox);
        return true;
    }();
    Q_UNUSED(accessible);
    // The message quotes a typed text: taken as markup it could load images
    // from any path or offer links.
    setTextFormat(Qt::PlainText);
    // What the box shows of the text, with what was typed as its own part.
    // It never shows more than kMostShown characters: only the two ends of
    // a longer text are prepared.
    const bool typedKnown = typedStart >= 0 && typedLength >= 0 && typedStart + typedLength <= text.size();
    QString source = text;
    qsizetype typedEnd = typedStart + typedLength;
    constexpr qsizetype bound = 4 * kMostShown;
    if (text.size() > 2 * bound + 1) {
        qsizetype head = bound;
        if (text.at(head - 1).isHighSurrogate())
            --head;
        qsizetype tailFrom = text.size() - bound;
        if (text.at(tailFrom).isLowSurrogate())
            ++tailFrom;
        source = text.left(head) + text.sliced(tailFrom);
        // An end of what was typed in the part left out stands where the
        // two ends meet, as it would stand at the ellipsis.
        const auto place = [&](qsizetype i) { return i <= head ? i : i >= tailFrom ? i - tailFrom + head : head; };
        typedStart = place(typedStart);
        typedEnd = place(typedEnd);
    }
    if (typedKnown) {
        const QString before = withMarksBounded(source.left(typedStart));
        const QString typed = withMarksBounded(source.mid(typedStart, typedEnd - typedStart));
        text_ = before + typed + withMarksBounded(source.mid(typedEnd));
        typedStart_ = before.size();
        typedEnd_ = typedStart_ + typed.size();
    } else {
        text_ = withMarksBounded(source);
    }
    // The program's own "OK", not Qt's text in the user's language.
    button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    // QMessageBox lays its text out for its size as it is shown, a few times
    // over: the text it gets here is the one it shows, unless the screen is
    // too small for it.
    qsizetype keep = text_.size() <= kMostShown ? -1 : kMostShown / 2;
    const qsizetype most = mostShown(room());
    if ((keep < 0 ? text_.size() : 2 * keep) > most)
        keep = most / 2;
    showKept(keep, room().width());
}

void ErrorBox::showEvent(QShowEvent *event)
{
    // QMessageBox sizes itself for its text here, and places itself over its
    // window; both need the fitted text.
    QMessageBox::showEvent(event);
    // Shown before the box is mapped, so that the window manager never
    // reads Qt's stand-in.
    if (!event->spontaneous() && windowTitle().isEmpty())
        writeEmptyTitle(this);
    if (!event->spontaneous() && !testAttribute(Qt::WA_Moved)) {
        const QSize laidOut = size();
        fitToScreen();
        if (size() != laidOut) {
            adjustPosition(parentWidget());
            setAttribute(Qt::WA_Moved, false);
        }
    }
}

QSize ErrorBox::room() const
{
    const QWidget *anchor = parentWidget() ? parentWidget()->window() : this;
    const QScreen *screen = anchor->screen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The box gets its frame only once it is mapped; the window it belongs
    // to is framed by the same window manager, so take its frame's size.
    const QSize frame = anchor->frameGeometry().size() - anchor->geometry().size();
    return screen->availableGeometry().size() - frame;
}

qsizetype ErrorBox::mostShown(QSize room) const
{
    // No more characters can show than the room holds lines of the narrowest
    // one.
    const QFontMetrics metrics(font());
    return qsizetype(room.width() / qMax(1, metrics.horizontalAdvance(u'.'))) *
           (room.height() / qMax(1, metrics.lineSpacing()));
}

void ErrorBox::showKept(qsizetype keep, int roomWidth)
{
    setText(breakable(shown(keep), roomWidth / 2));
    // Assistive tools read what shows, without the characters added to show
    // it so (the mark, the isolates and the places to wrap at), as the user
    // reads it.
    if (auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->setAccessibleName(readableByTools(keep < 0 ? text_ : elided(keep)));
    shownKeep_ = keep;
}

QString ErrorBox::accessibleText() const
{
    const auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    return label ? label->accessibleName() : fullText_;
}

void ErrorBox::fitToScreen()
{
    // Too large for a small screen: the most of both ends that fits, the
    // start of what was typed and the end of the message that says what is
    // wrong with it. The box lays its text out several times over for each
    // try, but the text is short.
    const QSize room = this->room();
    const auto fits = [&] { return width() <= room.width() && height() <= room.height(); };
    if (fits())
        return;
    qsizetype fitting = 0;
    qsizetype tooMany = (shownKeep_ < 0 ? text_.size() / 2 : shownKeep_) + 1;
    while (tooMany - fitting > 1) {
        const qsizetype keep = fitting + (tooMany - fitting) / 2;
        showKept(keep, room.width());
        (fits() ? fitting : tooMany) = keep;
    }
    if (shownKeep_ != fitting)
        showKept(fitting, room.width());
}

QString ErrorBox::breakable(const QString &text, int width) const
{
    // A plain text label wraps only at spaces and cuts off a longer word; a
    // zero-width space between the characters of such a word lets it wrap
    // like the rest, and looks the same.
    const QFontMetrics metrics(font());
    QString result;
    qsizetype done = 0;
    const auto flushWord = [&](qsizetype end) {
        const QString word = text.mid(done, end - done);
        if (metrics.horizontalAdvance(word) <= width) {
            result += word;
        } else {
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
            qsizetype from = 0;
            for (qsizetype to = characters.toNextBoundary(); to > 0; to = characters.toNextBoundary()) {
                if (from > 0)
                    result += QChar(0x200B);
                result += QStringView(word).sliced(from, to - from);
                from = to;
            }
        }
        done = end;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) {
            flushWord(i);
            result += text.at(i);
            done = i + 1;
        }
    }
    flushWord(text.size());
    return result;
}

std::pair<qsizetype, qsizetype> ErrorBox::elisionEnds(qsizetype keep) const
{
    // Never split a surrogate pair.
    qsizetype head = keep;
    if (head > 0 && text_.at(head - 1).isHighSurrogate())
        --head;
    qsizetype tail = keep;
    if (tail > 0 && text_.at(text_.size() - tail).isLowSurrogate())
        --tail;
    return {head, tail};
}

QString ErrorBox::elided(qsizetype keep) const
{
    const auto [head, tail] = elisionEnds(keep);
    return text_.left(head) + QChar(0x2026) + text_.right(tail);
}

QString ErrorBox::shown(qsizetype keep) const
{
    // The whole text (keep < 0) or its two ends, with what was typed between
    // a first strong isolate and its pop.
    // The message is written left to right: a mark before it starts its
    // paragraph so, whatever direction the first letter of a typed text has
    // (a paragraph takes the direction of its first strong character).
    constexpr QChar leftToRightMark(0x200E);
    const QString text = keep < 0 ? text_ : elided(keep);
    if (typedStart_ < 0)
        return leftToRightMark + text;
    qsizetype start = typedStart_;
    qsizetype end = typedEnd_;
    if (keep >= 0) {
        // Where the typed text's ends stand in the shortened text; an end
        // that was cut out stands at the ellipsis, which it then takes in.
        // Plain names, not a structured binding: clang 14 cannot capture those.
        const std::pair<qsizetype, qsizetype> ends = elisionEnds(keep);
        const qsizetype head = ends.first;
        const qsizetype tailStart = text_.size() - ends.second;
        const auto place = [&](qsizetype i, qsizetype inCut) {
            return i <= head ? i : i >= tailStart ? i - tailStart + head + 1 : inCut;
        };
        start = place(start, head);
        end = place(end, head + 1);
    }

    // An isolate inside left open would take the closing pop for its own,
    // and a pop without its initiator would close this isolate early: each
    // gets its partner, unseen. Embeddings and overrides left open end with
    // the isolate.
    constexpr QChar firstStrongIsolate(0x2068), popDirectionalIsolate(0x2069);
    qsizetype open = 0, unopened = 0;
    for (qsizetype i = start; i < end; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == 0x2066 || c == 0x2067 || c == 0x2068)
            ++open;
        else if (c == 0x2069)
            open > 0 ? --open : ++unopened;
    }
    return leftToRightMark + text.left(start) + QString(unopened + 1, firstStrongIsolate) + text.mid(start, end - start) +
           QString(open + 1, popDirectionalIsolate) + text.mid(end);
}
