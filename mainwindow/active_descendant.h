#pragma once

class QAccessibleInterface;

// Tells screen readers on the AT-SPI bus that `descendant` is now the active
// descendant of `container` (object:active-descendant-changed): the event
// that moves a screen reader into a table that has the focus after it has
// read the table itself. A focus event of the cell's own, coming right after
// the table's, makes Orca 43 drop the table's (a more recent focus event of
// another object) and read the cell with the table's name and size but
// without its description; after an active descendant it reads the table,
// its description and then the cell.
//
// Qt 6.4's AT-SPI bridge drops QAccessible::ActiveDescendantChanged, so the
// signal is sent here, on the bridge's own connection to the accessibility
// bus (Qt names it "a11y"), with the object paths the bridge gives the two
// (/org/a11y/atspi/accessible/ and the interface's unique id) and the
// arguments of the bridge's other object events. False where there is no
// such connection (accessibility is off, or a Qt names it otherwise): then
// nothing was sent.
bool announceActiveDescendant(QAccessibleInterface *container, QAccessibleInterface *descendant);
