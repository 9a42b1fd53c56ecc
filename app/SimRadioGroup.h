// TSimRadioGroup: a titled group of radio buttons with one selected item (or
// none, -1). Selecting an item, by a click or from code, emits Click when the
// selection changes, so the window's click handlers run either way.
#pragma once

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QRadioButton;

class TSimRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TSimRadioGroup(const QString& caption, const QStringList& items, int columns = 1,
                 QWidget* parent = nullptr);

  int ItemIndex() const { return itemIndex_; }
  // Selects item i (-1 or out of range: none); Click follows when it changed.
  void SetItemIndex(int i);
  int Count() const { return static_cast<int>(buttons_.size()); }
  QString ItemText(int i) const;
  QRadioButton* Button(int i) const { return buttons_.at(static_cast<size_t>(i)); }

 signals:
  void Click();

 private:
  QButtonGroup* group_ = nullptr;
  std::vector<QRadioButton*> buttons_;
  int itemIndex_ = -1;
};
