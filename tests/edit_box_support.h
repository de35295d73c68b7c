#pragma once

// The window's edit box and Qt's own QLineEdit, driven alike: what each
// holds, and the keys and input method events of a row of a test.

#include "edit_box.h"

#include <QCoreApplication>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QTest>

namespace fretboard::testing {

// Where a box stands: its text, cursor and the selection's other end.
struct BoxState {
    QString text;
    qsizetype cursor = 0;
    qsizetype anchor = 0;
    bool operator==(const BoxState &) const = default;
};

inline BoxState stateOf(const EditBox *box)
{
    const qsizetype cursor = box->cursorPosition();
    const qsizetype anchor = !box->hasSelectedText()                 ? cursor
                             : cursor == box->selectionStart()         ? box->selectionStart() + box->selectionLength()
                                                                       : box->selectionStart();
    return {box->text(), cursor, anchor};
}

inline BoxState stateOf(const QLineEdit *box)
{
    const qsizetype cursor = box->cursorPosition();
    const qsizetype anchor = !box->hasSelectedText()        ? cursor
                             : cursor == box->selectionStart() ? box->selectionEnd()
                                                              : box->selectionStart();
    return {box->text(), cursor, anchor};
}

inline QString describe(const BoxState &state)
{
    return QStringLiteral("%1 characters ending \"%2\", cursor %3, anchor %4")
        .arg(state.text.size())
        .arg(state.text.right(12))
        .arg(state.cursor)
        .arg(state.anchor);
}

// One key of a row: "Undo" and the other standard keys by name, as the
// platform binds them; "\"57\"" types 57; "commit:57" commits 57 through
// the input method; anything else is a key as QKeySequence reads it.
inline void press(QWidget *box, const QString &key)
{
    static const QHash<QString, QKeySequence::StandardKey> standard = {
        {QStringLiteral("Undo"), QKeySequence::Undo},   {QStringLiteral("Redo"), QKeySequence::Redo},
        {QStringLiteral("Copy"), QKeySequence::Copy},   {QStringLiteral("Cut"), QKeySequence::Cut},
        {QStringLiteral("Paste"), QKeySequence::Paste}, {QStringLiteral("SelectAll"), QKeySequence::SelectAll},
    };
    if (key.startsWith(u'"')) {
        QTest::keyClicks(box, key.mid(1, key.size() - 2));
    } else if (key.startsWith(QStringLiteral("commit:"))) {
        QInputMethodEvent event;
        event.setCommitString(key.mid(7));
        QCoreApplication::sendEvent(box, &event);
    } else {
        const QKeySequence sequence = standard.contains(key)
                                          ? QKeySequence::keyBindings(standard.value(key)).value(0)
                                          : QKeySequence::fromString(key, QKeySequence::PortableText);
        QVERIFY2(!sequence.isEmpty(), qPrintable(key));
        QTest::keyClick(box, sequence[0].key(), sequence[0].keyboardModifiers());
    }
}

// Calls the same code on both boxes, each as its own type.
template <typename Action> void onBoth(EditBox *ours, QLineEdit *qt, Action &&action)
{
    action(ours);
    action(qt);
}

} // namespace fretboard::testing
