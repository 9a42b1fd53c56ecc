// The page controls of the graph windows' narrow side panels.
#pragma once

class QTabWidget;

// Gives the tabs of `pages` a smaller type and less padding, so that all of
// them fit a narrow column side by side and the tab row takes little height.
void CompactPageTabs(QTabWidget* pages);
