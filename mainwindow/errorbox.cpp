#include "errorbox.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>

#include <QScreen>
#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <QShowEvent>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <limits>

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

} // namespace

ErrorBox::ErrorBox(const QString &caption, const QString &text, QWidget *parent, qsizetype typedStart,
                   qsizetype typedLength)
    : QMessageBox(QMessageBox::Critical, caption, QString(), QMessageBox::Ok, parent,
                  Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint),
      fullText_(text)
{
    // The message quotes a typed text: taken as markup it could load images
    // from any path or offer links.
    setTextFormat(Qt::PlainText);
    // What the box shows of the text, with what was typed as its own part.
    // No screen shows more than the two ends of a text of ten million
    // characters: only those are prepared.
    const bool typedKnown = typedStart >= 0 && typedLength >= 0 && typedStart + typedLength <= text.size();
    QString source = text;
    qsizetype typedEnd = typedStart + typedLength;
    const qsizetype bound = mostShownOnAnyScreen();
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
    // QMessageBox lays its text out once before it is fitted: not more of it
    // than can show.
    const qsizetype most = mostShown(room());
    setText(shown(text_.size() <= most ? -1 : most / 2));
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

qsizetype ErrorBox::mostShownOnAnyScreen() const
{
    QSize largest;
    for (const QScreen *screen : QGuiApplication::screens())
        largest = largest.expandedTo(screen->size());
    // Twice over, should the box's font be narrower once it is shown.
    return largest.isEmpty() ? std::numeric_limits<qsizetype>::max() / 4
                             : qMax<qsizetype>(1024, 2 * mostShown(largest));
}

qsizetype ErrorBox::mostShown(QSize room) const
{
    // No more characters can show than the room holds lines of the narrowest
    // one, so that a text of any length costs no more to lay out than that.
    const QFontMetrics metrics(font());
    return qsizetype(room.width() / qMax(1, metrics.horizontalAdvance(u'.'))) *
           (room.height() / qMax(1, metrics.lineSpacing()));
}

void ErrorBox::fitToScreen()
{
    const QSize room = this->room();
    qsizetype shownKeep = -2; // what the box holds now, as shown()'s keep
    const auto show = [&](qsizetype keep) {
        setText(breakable(shown(keep), room.width() / 2));
        shownKeep = keep;
    };
    const auto fits = [&] { return width() <= room.width() && height() <= room.height(); };
    const qsizetype most = mostShown(room);
    if (text_.size() <= most) {
        show(-1);
        if (fits())
            return;
    }

    // The most of both ends that fits: the start of what was typed, and the
    // end of the message that says what is wrong with it. The box lays its
    // text out as a selectable document, several times over for its size: a
    // few milliseconds for every thousand characters, a second for a search
    // of a long text. A plain label of the same font and width, beside the
    // rest of the box as it stands, breaks the lines alike for a fraction of
    // that: its answer narrows the search, and the box checks it at both
    // ends, so that the search ends where it would have ended without it.
    qsizetype fitting = 0;
    qsizetype tooMany = qMin(text_.size(), most) / 2 + 1;
    if (shownKeep == -2) {
        // The box as QMessageBox laid it out for the start: once more, as
        // fitting sizes it.
        show(tooMany - 1);
        if (fits())
            fitting = tooMany - 1;
    }
    const auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (label && width() <= room.width() && tooMany - fitting > 2) {
        QLabel alone;
        alone.setFont(label->font());
        alone.setTextFormat(Qt::PlainText);
        alone.setWordWrap(true);
        alone.setAlignment(label->alignment());
        alone.setMargin(label->margin());
        alone.setIndent(label->indent());
        alone.setContentsMargins(label->contentsMargins());
        const int labelWidth = label->width();
        const int rest = height() - label->height();
        qsizetype low = fitting, high = tooMany;
        while (high - low > 1) {
            const qsizetype keep = low + (high - low) / 2;
            alone.setText(breakable(shown(keep), room.width() / 2));
            (rest + alone.heightForWidth(labelWidth) <= room.height() ? low : high) = keep;
        }
        if (high < tooMany) {
            show(high);
            (fits() ? fitting : tooMany) = high;
        }
        if (low > fitting && tooMany > low) {
            show(low);
            (fits() ? fitting : tooMany) = low;
        }
    }
    while (tooMany - fitting > 1) {
        const qsizetype keep = fitting + (tooMany - fitting) / 2;
        show(keep);
        (fits() ? fitting : tooMany) = keep;
    }
    if (shownKeep != fitting)
        show(fitting);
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
