// A drop-down list that tells before its list opens, so the window can
// refill it first.
#pragma once

#include <QComboBox>
#include <functional>

class TDropDownComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void showPopup() override;
  // Runs before the list opens.
  std::function<void()> OnDropDown;
};
