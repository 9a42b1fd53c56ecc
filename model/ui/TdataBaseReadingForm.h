// The materials-database window: the user types a material's name and
// presses Enter; the window reads the material's file from the database
// beside the program and shows its density, nuclear scattering length,
// magnetic moment and X-ray form factors with the optical constants that
// follow from them (neutrons at the wavelength of the "neutrons" tab, X-rays
// at that of the "x-rays" tab). Each tab converts between wavelength and
// energy; on the "x-rays" tab a new wavelength or energy also interpolates
// the material's form factors at that energy.
#pragma once

#include <QWidget>
#include <memory>

class QKeyEvent;
class QLineEdit;
class QTabWidget;
class TEditReal;
namespace Ui {
class TdataBaseReadingForm;
}

class TdataBaseReadingForm : public QWidget {
  Q_OBJECT

 public:
  explicit TdataBaseReadingForm(QWidget* parent = nullptr);
  ~TdataBaseReadingForm() override;

  QLineEdit* MaterialName;
  QLineEdit* DescriptionBox;
  QTabWidget* PageControl1;
  // "neutrons"
  TEditReal* densityBox;
  TEditReal* bnBox;
  TEditReal* bniBox;
  TEditReal* bmBox;
  TEditReal* AimBox;
  TEditReal* sigmaBox;
  TEditReal* deltaBox;
  TEditReal* deltaMbox;
  TEditReal* betaBox;
  TEditReal* lambdaBox;
  TEditReal* EnergyBox;
  // "x-rays"
  TEditReal* densityBox2;
  TEditReal* fBox;
  TEditReal* fibox;
  TEditReal* deltaBox2;
  TEditReal* betaBox2;
  TEditReal* lambdaBox2;
  TEditReal* EnergyBox2;

  // The creation steps, run by the start-up right after the constructor.
  void FormCreate();
  // Enter in MaterialName: reads the material file.
  void MaterialNameKeyDown();
  void lambdaBoxKeyDown(QKeyEvent* event);
  void EnergyBoxKeyDown(QKeyEvent* event);
  void lambdaBox2KeyDown(QKeyEvent* event);
  void EnergyBox2KeyDown(QKeyEvent* event);

  // f1 and f2 of the material at the photon energy (eV) from its form-factor
  // table; false (and the message for a missing table) when there is none.
  bool ReadFormFactors(const QString& name, double energy, double& f1, double& f2);

 private:
  void UpdateFormFactors();
  std::unique_ptr<Ui::TdataBaseReadingForm> ui_;
};

extern TdataBaseReadingForm* dataBaseReadingForm;
