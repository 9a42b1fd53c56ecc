#include "platform/qt/Shortcuts.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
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
