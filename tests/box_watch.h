#pragma once

// Looks at the modal box that an action brings up, from inside the box's own
// event loop, and always closes it again: a failing check then fails the test
// instead of leaving it waiting on a box that nobody closes.

#include "errorbox.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace fretboard::testing {

struct SeenBox {
    bool shown = false;
    bool closedByReturn = false;
    QString caption;
    QString text; // the message the box was given
    Qt::TextFormat textFormat = Qt::AutoText;
    QString labelText;
    QString labelName;  // what assistive tools read of the label
    QString boxValue;   // and of the box
    Qt::TextFormat labelFormat = Qt::AutoText;
    QSize labelSize;
    bool labelClipped = false; // the label's text needs more room than it has
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QRect frame;        // the box's outer rectangle, in screen coordinates
    QRect okButton;     // the OK button's rectangle, in screen coordinates
    QRect available;    // the available area of the box's screen
    Qt::WindowFlags flags;
    QWidget *parent = nullptr;
    bool windowBlocked = false; // the window behind the box was told it is blocked
};

// Counts the window-blocked events a window gets.
class BlockWatch : public QObject {
public:
    explicit BlockWatch(QWidget *window) : window_(window)
    {
        if (window_)
            window_->installEventFilter(this);
    }
    ~BlockWatch() override
    {
        if (window_)
            window_->removeEventFilter(this);
    }
    bool blocked() const { return blocked_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::WindowBlocked)
            blocked_ = true;
        if (watched == window_ && event->type() == QEvent::WindowUnblocked)
            blocked_ = false;
        return false;
    }

private:
    QPointer<QWidget> window_;
    bool blocked_ = false;
};

inline SeenBox watchBox(QWidget *window, const std::function<void()> &action)
{
    SeenBox seen;
    BlockWatch block(window);
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        seen.shown = true;
        seen.caption = box->windowTitle();
        // The box shows it shortened when it must, with unseen isolates
        // around what was typed; labelText is what it shows.
        const auto *errorBox = qobject_cast<ErrorBox *>(box);
        seen.text = errorBox ? errorBox->fullText() : box->text();
        seen.textFormat = box->textFormat();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            seen.labelText = label->text();
            if (QAccessibleInterface *tool = QAccessible::queryAccessibleInterface(label))
                seen.labelName = tool->text(QAccessible::Name);
            seen.labelFormat = label->textFormat();
            seen.labelSize = label->size();
            seen.labelClipped = label->minimumSizeHint().width() > label->width() ||
                                (label->hasHeightForWidth() ? label->heightForWidth(label->width())
                                                            : label->sizeHint().height()) > label->height();
        }
        if (QAccessibleInterface *tool = QAccessible::queryAccessibleInterface(box))
            seen.boxValue = tool->text(QAccessible::Value);
        seen.icon = box->icon();
        for (QAbstractButton *button : box->buttons())
            seen.buttons << button->text();
        seen.frame = box->frameGeometry();
        if (QAbstractButton *ok = box->button(QMessageBox::Ok); ok && ok->isVisible())
            seen.okButton = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        seen.available = box->screen()->availableGeometry();
        seen.flags = box->windowFlags();
        seen.parent = box->parentWidget();
        seen.windowBlocked = block.blocked();

        const QPointer<QMessageBox> guard(box);
        QTest::keyClick(box, Qt::Key_Return);
        seen.closedByReturn = !guard || !guard->isVisible();
        if (guard && guard->isVisible())
            guard->reject();
    });
    poll.start();
    action();
    poll.stop();
    return seen;
}

} // namespace fretboard::testing
