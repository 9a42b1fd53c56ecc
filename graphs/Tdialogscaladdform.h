// Tdialogscaladdform: the child window "2D spectra scalar operations":
// spectre1 op a number into spectre3 over the two-dimensional store. It stays
// minimised until a 2D window's Operation menu restores it.
#pragma once

#include <QWidget>

class QComboBox;
class QPushButton;
class TDropDownComboBox;
class TEditReal;

class Tdialogscaladdform : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit Tdialogscaladdform(QWidget* owner = nullptr);

  // The creation handler: minimised, at (0, 0), 230 x 228.
  void FormCreate();
  // The two spectrum lists := the names of the occupied slots of Spectres2D.
  void spectre1DropDown();
  // spectre1 op scalarBox into spectre3; another operation text does nothing.
  void calculerClick();
  // Closing the child window minimises it.
  void annulerClick();

  TDropDownComboBox *spectre1 = nullptr, *spectre3 = nullptr;
  QComboBox* operation = nullptr;
  TEditReal* scalarBox = nullptr;
  QPushButton *calculer = nullptr, *annuler = nullptr;
};

extern Tdialogscaladdform* dialogscaladdform;
