#pragma once

#include <QBasicTimer>
#include <QLineEdit>
#include <QTextLayout>

#include <memory>

// An edit box that stays quick whatever length of text it holds. QLineEdit
// lays out and draws its whole text on every repaint, and the cursor's blink
// repaints it twice a second: a pasted text of a few million characters
// keeps a core busy for as long as the box has the focus. Past
// kWholeLayoutLimit characters this box draws only a window of its text
// around what shows, and maps the mouse onto that window itself; the text,
// the keys, the clipboard, undo and the menu stay QLineEdit's.
class EditBox : public QLineEdit {
    Q_OBJECT

public:
    // Up to this many characters QLineEdit draws the text itself: it costs
    // well under a millisecond a repaint. More than any box can show at once.
    static constexpr qsizetype kWholeLayoutLimit = 4096;

    explicit EditBox(QWidget *parent = nullptr);
    ~EditBox() override;

    // The whole text the box holds, whoever keeps it.
    QString fullText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    struct Shown;

    bool drawsWindow() const { return text().size() > kWholeLayoutLimit; }
    bool mapsOntoWindow() const;
    QRect lineRect() const;
    void layOutWindow();
    qsizetype positionAt(qreal x) const;
    void selectTo(qsizetype position);
    void restartBlink();

    // The window of text last laid out, and where it stands in the box.
    std::unique_ptr<Shown> shown_;
    // The first character at the box's left edge, as QLineEdit keeps its
    // horizontal scroll: moved only as far as the cursor needs.
    qsizetype firstShown_ = 0;
    qreal firstOffset_ = 0;
    qsizetype dragAnchor_ = -1;
    QObject *lineControl_ = nullptr;
    QBasicTimer blink_;
    bool blinkOn_ = true;
};
