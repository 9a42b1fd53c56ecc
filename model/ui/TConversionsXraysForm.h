// The X-ray converter window: from the wavelength, the atomic density and
// the two parts of the atomic form factor to delta and beta of the
// refractive index, and back. A calculator: it reads and writes only its own
// boxes.
#pragma once

#include <QWidget>
#include <memory>

class QToolButton;
namespace Ui {
class TConversionsXraysForm;
}
class TEditReal;

class TConversionsXraysForm : public QWidget {
  Q_OBJECT

 public:
  explicit TConversionsXraysForm(QWidget* parent = nullptr);
  ~TConversionsXraysForm() override;

  TEditReal* lambdaBox;       // nm
  TEditReal* densityBox;      // 1e28 per m^3
  TEditReal* fBox;            // real part of the form factor
  TEditReal* f1Box;           // absorptive part of the form factor
  TEditReal* deltaBox;        // x 1e-6
  TEditReal* betaBox;         // x 1e-6
  QToolButton* SpeedButton1;  // to delta and beta
  QToolButton* SpeedButton2;  // back to f and f'

  // The creation steps, run by the start-up right after the constructor.
  void FormCreate();
  void SpeedButton1Click();
  void SpeedButton2Click();

 private:
  std::unique_ptr<Ui::TConversionsXraysForm> ui_;
};

extern TConversionsXraysForm* ConversionsXraysForm;
