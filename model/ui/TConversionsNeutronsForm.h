// The neutron converter window: from the wavelength, the atomic density and
// the nuclear, imaginary and magnetic scattering lengths to delta, beta and
// deltaM, and back; between the imaginary length and the absorption
// cross-section; between the moment per atom and the magnetic length. A
// calculator: it reads and writes only its own boxes.
#pragma once

#include <QWidget>
#include <memory>

class QKeyEvent;
class QToolButton;
namespace Ui {
class TConversionsNeutronsForm;
}
class TEditReal;

class TConversionsNeutronsForm : public QWidget {
  Q_OBJECT

 public:
  explicit TConversionsNeutronsForm(QWidget* parent = nullptr);
  ~TConversionsNeutronsForm() override;

  TEditReal* lambdaBox;       // nm
  TEditReal* densityBox;      // 1e28 per m^3
  TEditReal* bBox;            // fm
  TEditReal* biBox;           // fm
  TEditReal* Mbox;            // Bohr magnetons per atom (or tesla, see SpeedButton2Click)
  TEditReal* bMbox;           // fm
  TEditReal* deltaBox;        // x 1e-6
  TEditReal* deltaMbox;       // x 1e-6
  TEditReal* betaBox;         // x 1e-6
  TEditReal* sigma;           // barn
  QToolButton* SpeedButton1;  // to delta, beta, deltaM
  QToolButton* SpeedButton2;  // back to b, bi, bM and M
  QToolButton* SpeedButton3;  // to sigma
  QToolButton* SpeedButton4;  // back to bi

  // The creation steps, run by the start-up right after the constructor.
  void FormCreate();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void SpeedButton4Click();
  void MboxKeyDown(QKeyEvent* event);
  void bMboxKeyDown(QKeyEvent* event);

 private:
  std::unique_ptr<Ui::TConversionsNeutronsForm> ui_;
};

extern TConversionsNeutronsForm* ConversionsNeutronsForm;
