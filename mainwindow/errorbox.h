#pragma once

#include <QMessageBox>
#include <QString>

// The box that shows a failed calculation: the stop icon, one OK button, and
// the message as plain text, since it quotes what the user typed. It never
// grows past the available area of its screen: a text too long to show whole
// is shortened in the middle, in the box only.
class ErrorBox : public QMessageBox {
    Q_OBJECT

public:
    ErrorBox(const QString &caption, const QString &text, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QSize room() const;
    qsizetype mostShown(QSize room) const;
    void fitToScreen();
    QString breakable(const QString &text, int width) const;
    QString elided(qsizetype keep) const;

    QString fullText_;
};
