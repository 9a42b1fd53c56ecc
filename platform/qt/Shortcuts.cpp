#include "platform/qt/Shortcuts.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QShortcut>
#include <QShortcutEvent>
#include <QStyle>
#include <QWidget>

QMenuBar* EmbedMenuBar(QWidget* window) {
  auto* bar = new QMenuBar(window);
  bar->setNativeMenuBar(false);
  QLayout* layout = window->layout();
  if (layout == nullptr) layout = new QVBoxLayout(window);
  layout->setMenuBar(bar);
  return bar;
}

void BindWindowShortcut(QWidget* window, QAction* action, const QKeySequence& key) {
  action->setShortcut(key);
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // A shortcut only acts through a widget the action was added to; the menu
  // alone is not enough once the menu is closed.
  if (!window->actions().contains(action)) window->addAction(action);
}

QAction* AddWindowAction(QWidget* window, QMenu* menu, const QString& text,
                         const QKeySequence& key) {
  QAction* action = menu->addAction(text);
  if (!key.isEmpty()) BindWindowShortcut(window, action, key);
  return action;
}

QAction* AddApplicationShortcut(QWidget* frame, const QKeySequence& key) {
  auto* action = new QAction(frame);
  action->setShortcut(key);
  action->setShortcutContext(Qt::ApplicationShortcut);
  frame->addAction(action);
  return action;
}

void ShowShortcutText(QAction* entry, const QKeySequence& key) {
  QString text = entry->text();
  const qsizetype tab = text.indexOf(QLatin1Char('\t'));
  if (tab >= 0) text.truncate(tab);
  entry->setText(text + QLatin1Char('\t') + key.toString(QKeySequence::NativeText));
}

namespace {

bool IsOneLineBox(const QObject* object) {
  if (qobject_cast<const QLineEdit*>(object) != nullptr ||
      qobject_cast<const QAbstractSpinBox*>(object) != nullptr)
    return true;
  const auto* combo = qobject_cast<const QComboBox*>(object);
  return combo != nullptr && combo->isEditable();
}

bool IsModifierKey(int key) {
  return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt ||
         key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

}  // namespace

TBoxKey BoxKeyOf(const QObject* focus, const QKeyEvent& key) {
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)) ||
      IsModifierKey(key.key()) || !IsOneLineBox(focus))
    return TBoxKey::NotABoxKey;
  for (const QKeySequence::StandardKey editing :
       {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo,
        QKeySequence::Redo, QKeySequence::SelectAll})
    if (key.matches(editing)) return TBoxKey::EditsTheBox;
  if (key.key() == Qt::Key_Delete && mods == Qt::ControlModifier) return TBoxKey::EditsTheBox;
  return TBoxKey::WindowKey;
}

namespace {

// An entry a click or Enter triggers (not a separator, not a submenu).
bool IsTriggerable(const QAction* action) {
  return action != nullptr && action->isEnabled() && action->isVisible() &&
         !action->isSeparator() && action->menu() == nullptr;
}

// The key that triggers an entry of an open menu: Enter (or Space where the
// style lets it) triggers the active entry, a letter the one entry whose
// mnemonic it is.
bool KeyTriggersAnEntry(const QMenu& menu, const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
      return IsTriggerable(menu.activeAction());
    case Qt::Key_Space:
      return menu.style()->styleHint(QStyle::SH_Menu_SpaceActivatesItem, nullptr, &menu) &&
             IsTriggerable(menu.activeAction());
    default:
      break;
  }
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  if ((mods & ~(Qt::AltModifier | Qt::ShiftModifier)) || key.text().size() != 1) return false;
  const int letter = key.text().at(0).toUpper().unicode();
  const QAction* match = nullptr;
  for (const QAction* action : menu.actions()) {
    const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
    if (!action->isVisible() || mnemonic.isEmpty() || (mnemonic[0].toCombined() & 0xffff) != letter)
      continue;
    if (match != nullptr) return false;  // two entries share it: the key only moves
    match = action;
  }
  return IsTriggerable(match);
}

// The dynamic property that marks a popup menu as one of the program's.
constexpr const char* kProgramMenuProperty = "veltraneProgramMenu";

// One of the program's menus: a menu bar's menu, a popup menu the program
// marked, or a submenu of either. A box's own edit menu (Undo, Cut, Paste,
// Select All; Qt builds it, spin boxes and combo boxes reuse it) is none.
bool IsProgramMenu(const QMenu* menu) {
  QList<const QMenu*> seen;  // (a menu put into its own submenu must not loop)
  QList<const QMenu*> pending{menu};
  while (!pending.isEmpty()) {
    const QMenu* m = pending.takeLast();
    if (seen.contains(m)) continue;
    seen.append(m);
    if (m->property(kProgramMenuProperty).toBool()) return true;
    for (const QObject* holder : m->menuAction()->associatedObjects()) {
      if (qobject_cast<const QMenuBar*>(holder) != nullptr) return true;
      if (const auto* parent = qobject_cast<const QMenu*>(holder)) pending.append(parent);
    }
  }
  return false;
}

}  // namespace

void MarkAsProgramMenu(QMenu* menu) { menu->setProperty(kProgramMenuProperty, true); }

bool StartsACommand(const QObject* receiver, const QEvent& event) {
  switch (event.type()) {
    case QEvent::Shortcut:
      // A menu bar's own shortcuts (Alt and a letter) only open a menu.
      return (qobject_cast<const QAction*>(receiver) != nullptr ||
              qobject_cast<const QShortcut*>(receiver) != nullptr) &&
             !static_cast<const QShortcutEvent&>(event).isAmbiguous();
    case QEvent::MouseButtonRelease: {
      const QPoint at = static_cast<const QMouseEvent&>(event).position().toPoint();
      // A menu triggers the entry under the pointer only when a press or a
      // move in the menu made it the active one: the release of the press
      // that opened a menu under the pointer chooses nothing.
      if (const auto* menu = qobject_cast<const QMenu*>(receiver)) {
        const QAction* entry = menu->actionAt(at);
        return IsProgramMenu(menu) && entry == menu->activeAction() && IsTriggerable(entry);
      }
      if (const auto* bar = qobject_cast<const QMenuBar*>(receiver))
        return IsTriggerable(bar->actionAt(at));
      return false;
    }
    case QEvent::KeyPress:
      if (const auto* menu = qobject_cast<const QMenu*>(receiver))
        return IsProgramMenu(menu) &&
               KeyTriggersAnEntry(*menu, static_cast<const QKeyEvent&>(event));
      return false;
    default:
      return false;
  }
}
