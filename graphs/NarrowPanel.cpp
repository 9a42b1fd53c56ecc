#include "graphs/NarrowPanel.h"

#include <QScrollArea>
#include <QStyle>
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

int FitScrollAreaToContents(QScrollArea* area) {
  // Polished first: the style's frames and margins count.
  area->widget()->ensurePolished();
  const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
  const int width = area->widget()->minimumSizeHint().width() + bar + 2 * area->frameWidth() + 2;
  area->setMinimumWidth(width);
  return width;
}
