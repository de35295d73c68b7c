#pragma once

#include <QMessageBox>
#include <QString>

#include <utility>

// The box that shows a failed calculation: the stop icon, one OK button, and
// the message as plain text, since it quotes what the user typed. It never
// grows past the available area of its screen: a text too long to show whole
// is shortened in the middle, in the box only. The part of the text that the
// user typed (from typedStart, typedLength characters) is shown isolated in
// its own direction: bidi controls in it (an override, an embedding or
// isolate left open, a mark) cannot reorder the program's words around it.
class ErrorBox : public QMessageBox {
    Q_OBJECT

public:
    ErrorBox(const QString &caption, const QString &text, QWidget *parent, qsizetype typedStart = -1,
             qsizetype typedLength = 0);

    // The text as given, whether or not the box shows all of it, and without
    // the isolates around what was typed.
    QString fullText() const { return fullText_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QSize room() const;
    qsizetype mostShown(QSize room) const;
    qsizetype mostShownOnAnyScreen() const;
    void fitToScreen();
    QString breakable(const QString &text, int width) const;
    std::pair<qsizetype, qsizetype> elisionEnds(qsizetype keep) const;
    QString elided(qsizetype keep) const;
    QString shown(qsizetype keep) const;

    QString fullText_;
    QString text_; // fullText_ as shown, before it is shortened to fit
    qsizetype typedStart_ = -1; // in text_
    qsizetype typedEnd_ = -1;
};
