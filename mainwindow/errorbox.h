#pragma once

#include <QMessageBox>
#include <QString>

#include <utility>

// The box that shows a failed calculation: the stop icon, one OK button, and
// the message as plain text, since it quotes what the user typed. A text of
// more than kMostShown characters, or too long for a small screen, is
// shortened in the middle, in the box only: it never grows past the
// available area of its screen, and it comes up as soon for a text of
// millions of characters as for a short one. The part of the text that the
// user typed (from typedStart, typedLength characters) is shown isolated in
// its own direction: bidi controls in it (an override, an embedding or
// isolate left open, a mark) cannot reorder the program's words around it.
class ErrorBox : public QMessageBox {
    Q_OBJECT

public:
    ErrorBox(const QString &caption, const QString &text, QWidget *parent, qsizetype typedStart = -1,
             qsizetype typedLength = 0);

    // A text longer than this shows its two ends, half of it each, with an
    // ellipsis between them: more makes the box slow to lay out and hard to
    // read.
    static constexpr qsizetype kMostShown = 1024;

    // The text as given, whether or not the box shows all of it, and without
    // the isolates around what was typed.
    QString fullText() const { return fullText_; }
    // What the box shows of it, as assistive tools read it: without the
    // unseen characters added to show it.
    QString accessibleText() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QSize room() const;
    qsizetype mostShown(QSize room) const;
    void showKept(qsizetype keep, int roomWidth);
    void fitToScreen();
    QString breakable(const QString &text, int width) const;
    std::pair<qsizetype, qsizetype> elisionEnds(qsizetype keep) const;
    QString elided(qsizetype keep) const;
    QString shown(qsizetype keep) const;

    QString fullText_;
    QString text_; // fullText_ as shown, before it is shortened to fit
    qsizetype typedStart_ = -1; // in text_
    qsizetype typedEnd_ = -1;
    qsizetype shownKeep_ = -1; // what the box holds now, as shown()'s keep
};
