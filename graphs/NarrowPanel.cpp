/*
 * Shrinks a tab widget's tab row: a 10-pixel font, tight padding, and tabs not stretched across
 * the bar.
 */
#include "graphs/NarrowPanel.h"

#include <QTabBar>
#include <QTabWidget>

void CompactPageTabs(QTabWidget* pages) {
  QTabBar* tabs = pages->tabBar();
  QFont small = tabs->font();
  small.setPixelSize(10);
  tabs->setFont(small);
  tabs->setStyleSheet("QTabBar::tab { padding: 2px 3px; }");
  tabs->setExpanding(false);
}
