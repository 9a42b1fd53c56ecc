// The page controls and scroll areas of the graph windows' side panels.
#pragma once

class QTabWidget;

// Gives the tabs of `pages` a smaller type and less padding, so that all of
// them fit a narrow column side by side and the tab row takes little height.
void CompactPageTabs(QTabWidget* pages);

class QScrollArea;

// Makes a scroll area at least as wide as the smallest width of what it
// holds beside its vertical scroll bar, so that it scrolls only up and down;
// returns that width.
int FitScrollAreaToContents(QScrollArea* area);
