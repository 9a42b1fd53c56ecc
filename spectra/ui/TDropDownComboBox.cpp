/*
 * Calls OnDropDown, when set, before QComboBox opens the list, so refilled items show.
 */
#include "spectra/ui/TDropDownComboBox.h"

void TDropDownComboBox::showPopup() {
  if (OnDropDown) OnDropDown();
  QComboBox::showPopup();
}
