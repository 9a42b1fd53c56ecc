// The spectra editor window: runs spectrum expressions ("C=A+B") on the
// store of its mode (1D or 2D), shows a stored spectrum's numbers in a table,
// edits its axis types, name and comment, and saves, opens and deletes
// spectra. The window keeps the chosen spectrum itself, so typing in the name
// box renames that spectrum at every keystroke and the list follows.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "spectra/ui/TDropDownComboBox.h"

class CellGridView;
class QLineEdit;
class QRadioButton;
class QButtonGroup;
class QGroupBox;
class QToolButton;
class TParser;
class spectlist;
class spectre;
namespace Ui {
class Tdataeditform;
}

class Tdataeditform : public QWidget {
  Q_OBJECT

 public:
  explicit Tdataeditform(QWidget* parent = nullptr);
  ~Tdataeditform() override;

  // True: the window works on Spectres1D; false: on Spectres2D.
  bool Mode1D = true;

  QGroupBox* CHoix1D2D;
  QButtonGroup* CHoix1D2DItems;  // item 0 "1D", item 1 "2D"
  TDropDownComboBox* ComboBox1;
  QLineEdit* Edit1;
  QToolButton* SpeedButton2;  // "Sauver"
  QToolButton* SpeedButton3;  // "sauver tout"
  QToolButton* SpeedButton4;  // "Ouvrir"
  QToolButton* SpeedButton5;  // "Supprimer"
  QLineEdit* EditX;
  QLineEdit* EditY;
  QLineEdit* EdittypX;
  QLineEdit* EdittypY;
  QLineEdit* Editnom;
  QLineEdit* Editcom;
  CellGridView* GridMesData;
  TParser& Parser1;

  // The creation steps, run by the start-up right after the constructor.
  void FormCreate();
  void CHoix1D2DClick();
  void ComboBox1DropDown();
  void ComboBox1Change();
  void Edit1KeyDown();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void SpeedButton4Click();
  void SpeedButton5Click();
  void EdittypXChange();
  void EdittypYChange();
  void EditnomChange();
  void EditcomChange();

  // The expression line run by Enter in Edit1.
  void RunEditCommand(const std::string& line);
  // The chosen spectrum while the mode's store still holds it, else nullptr.
  spectre* ChosenSpectrum() const;

 private:
  spectlist& Store() const;
  // The list from names (sorted without regard to case), keeping `select`
  // chosen when present.
  void FillList(std::vector<std::string> names, const QString& select);
  std::vector<std::string> StoreNames(const spectlist& store) const;
  // Boxes and table from the chosen spectrum.
  void ShowChosen();
  void FillTable(const spectre& s);
  std::unique_ptr<Ui::Tdataeditform> ui_;
  spectre* chosen_ = nullptr;
  bool filling_ = false;
};

extern Tdataeditform* dataeditform;
