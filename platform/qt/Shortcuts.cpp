#include "platform/qt/Shortcuts.h"

#include <QAction>
#include <QBoxLayout>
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
