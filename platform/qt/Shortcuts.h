// Keyboard shortcuts of child windows: a child window's menu bar lives inside
// the window, and its shortcuts act only while the window or one of its
// children has the focus. The frame's program-wide shortcuts are single
// actions; a child's menu may show such a key without defining it again.
#pragma once

#include <QKeySequence>
#include <QString>

class QAction;
class QEvent;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QObject;
class QWidget;

// Puts a menu bar inside `window` (at the top of its layout, creating a
// vertical layout when it has none) and returns it.
QMenuBar* EmbedMenuBar(QWidget* window);

// Adds an entry to `menu` whose shortcut acts only while `window` or one of
// its children has the focus. An empty key sequence gives an entry without
// a shortcut.
QAction* AddWindowAction(QWidget* window, QMenu* menu, const QString& text,
                         const QKeySequence& key = QKeySequence());

// Gives `action` a shortcut limited to `window` and its children, and makes
// the window own the shortcut (the action need not sit in a visible menu).
void BindWindowShortcut(QWidget* window, QAction* action, const QKeySequence& key);

// A program-wide shortcut owned by the frame window.
QAction* AddApplicationShortcut(QWidget* frame, const QKeySequence& key);

// Shows `key` beside the menu entry's caption without giving the entry a
// shortcut of its own (the key is defined once elsewhere).
void ShowShortcutText(QAction* entry, const QKeySequence& key);

// Who takes a Ctrl key pressed in a one-line box (a line edit, a number or
// spin box, an editable combo box, a table's cell editor). The editing keys
// (copy, cut, paste, undo, redo, select all, Ctrl+Del) edit the box's text.
// Every other Ctrl key belongs to the window: the window's shortcut acts, and
// a key that no shortcut takes still reaches the box. X11's key bindings give
// a box Ctrl+E ("end of line") and Ctrl+U as well; without this rule the box
// would take them before the window's shortcuts.
enum class TBoxKey {
  NotABoxKey,   // not a Ctrl key in a one-line box: the usual rules hold
  EditsTheBox,  // the box keeps the key, whatever shortcut has it
  WindowKey     // the box does not claim the key ahead of the shortcuts
};
TBoxKey BoxKeyOf(const QObject* focus, const QKeyEvent& key);

// Marks `menu`, a popup menu the program builds and shows itself, as one of
// the program's menus, its submenus included (see StartsACommand). The menus
// of a menu bar need no mark.
void MarkAsProgramMenu(QMenu* menu);

// Whether delivering `event` to `receiver` starts a command: a shortcut that
// triggers an action (or a QShortcut), or a click or key in one of the
// program's menus (a menu bar, its menus, a marked popup menu) that triggers
// an entry. Opening a menu starts none, nor does a release that chooses no
// entry, nor anything in a box's own edit menu.
bool StartsACommand(const QObject* receiver, const QEvent& event);
