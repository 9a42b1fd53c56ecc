/*
 * Builds a titled box of radio buttons held in an exclusive QButtonGroup whose button ids are the
 * item indices. A user's click is routed through SetItemIndex, the same path code takes, so
 * itemIndex_ always follows the checked button. Click is emitted only when the index really
 * changes.
 */
#include "app/SimRadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TSimRadioGroup::TSimRadioGroup(const QString& caption, const QStringList& items, int columns,
                               QWidget* parent)
    : QGroupBox(caption, parent) {
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(2);
  if (columns < 1) columns = 1;
  // Rows are the item count divided by the columns, rounded up, and items fill each column
  // downwards. For example, 5 items in 2 columns give 3 rows; item 4 lands at row 1, column 1.
  const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    group_->addButton(button, i);
    layout->addWidget(button, i % rows, i / rows);
    buttons_.push_back(button);
  }
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) { SetItemIndex(id); });
}

QString TSimRadioGroup::ItemText(int i) const {
  return i >= 0 && i < Count() ? buttons_[static_cast<size_t>(i)]->text() : QString();
}

void TSimRadioGroup::SetItemIndex(int i) {
  if (i < 0 || i >= Count()) i = -1;
  if (i == -1) {
    // An exclusive group keeps one button checked; lift the rule to clear it.
    group_->setExclusive(false);
    for (QRadioButton* b : buttons_) b->setChecked(false);
    group_->setExclusive(true);
  } else {
    buttons_[static_cast<size_t>(i)]->setChecked(true);
  }
  // Re-selecting the current item, or clearing an empty selection, emits nothing.
  if (i == itemIndex_) return;
  itemIndex_ = i;
  emit Click();
}
