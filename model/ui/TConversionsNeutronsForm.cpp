/*
 * Wires the neutron converter window. The constructor binds the generated widgets to the public
 * pointers, sizes the number boxes, connects the four buttons and the key events of the two
 * magnetic boxes, and registers the window placement. Each handler reads its input boxes at the
 * moment of the click or key and writes results only to other boxes of this window through the
 * optics conversions. SpeedButton2Click runs its conversions in sequence, so the M it shows
 * depends on the bM it has just written.
 */
#include "model/ui/TConversionsNeutronsForm.h"

#include <QKeyEvent>
#include <QToolButton>

#include "model/OpticalConversions.h"
#include "model/ui/FormBoxes.h"
#include "parser/ui/NumberBoxRoom.h"
#include "parser/ui/TEditReal.h"
#include "platform/qt/WindowPlacement.h"
#include "ui_TConversionsNeutronsForm.h"

// Shared pointer to the window; it starts null and nothing here sets it.
TConversionsNeutronsForm* ConversionsNeutronsForm = nullptr;

TConversionsNeutronsForm::TConversionsNeutronsForm(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TConversionsNeutronsForm>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("ConversionsNeutronsForm"));
  lambdaBox = ui_->lambdaBox;
  densityBox = ui_->densityBox;
  bBox = ui_->bBox;
  biBox = ui_->biBox;
  Mbox = ui_->Mbox;
  bMbox = ui_->bMbox;
  deltaBox = ui_->deltaBox;
  deltaMbox = ui_->deltaMbox;
  betaBox = ui_->betaBox;
  sigma = ui_->sigma;
  SpeedButton1 = ui_->SpeedButton1;
  SpeedButton2 = ui_->SpeedButton2;
  SpeedButton3 = ui_->SpeedButton3;
  SpeedButton4 = ui_->SpeedButton4;
  // Whole numbers stay readable however small the window is made.
  FitNumberBoxes(this);

  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
  connect(Mbox, &TEditReal::KeyDown, this, [this](QKeyEvent* e) { MboxKeyDown(e); });
  connect(bMbox, &TEditReal::KeyDown, this, [this](QKeyEvent* e) { bMboxKeyDown(e); });
  GiveNumberBoxesTheirRoom(this);

  // Its place, size and state come back once the frame has adopted it.
  WindowPlacement().Keep(this);
}

// Stores the place and size when the window is destroyed, the other half of Keep.
TConversionsNeutronsForm::~TConversionsNeutronsForm() { WindowPlacement().Save(this); }

// Only minimises the window.
void TConversionsNeutronsForm::FormCreate() { setWindowState(Qt::WindowMinimized); }

// One wavelength and density serve three conversions: b to delta, bi to beta and bM to deltaM,
// each written into its box.
void TConversionsNeutronsForm::SpeedButton1Click() {
  const double lambda = lambdaBox->GetValue();
  const double density = densityBox->GetValue();
  deltaBox->SetValue(optics::NeutronOpticalConstant(bBox->GetValue(), lambda, density));
  betaBox->SetValue(optics::NeutronOpticalConstant(biBox->GetValue(), lambda, density));
  deltaMbox->SetValue(optics::NeutronOpticalConstant(bMbox->GetValue(), lambda, density));
}

// The reverse of SpeedButton1Click: delta, beta and deltaM give b, bi and bM, then M.
void TConversionsNeutronsForm::SpeedButton2Click() {
  const double lambda = lambdaBox->GetValue();
  const double density = densityBox->GetValue();
  bBox->SetValue(optics::NeutronScatteringLength(deltaBox->GetValue(), lambda, density));
  biBox->SetValue(optics::NeutronScatteringLength(betaBox->GetValue(), lambda, density));
  bMbox->SetValue(optics::NeutronScatteringLength(deltaMbox->GetValue(), lambda, density));
  // The induction that bM N stands for, from bM as the box now shows it.
  Mbox->SetValue(optics::MagneticInductionFromLength(bMbox->GetValue(), densityBox->GetValue()));
}

void TConversionsNeutronsForm::SpeedButton3Click() {
  sigma->SetValue(optics::AbsorptionCrossSection(biBox->GetValue(), lambdaBox->GetValue()));
}

void TConversionsNeutronsForm::SpeedButton4Click() {
  biBox->SetValue(
      optics::ImaginaryLengthFromCrossSection(sigma->GetValue(), lambdaBox->GetValue()));
}

// Enter in the moment box turns it into bM; any other key does nothing.
void TConversionsNeutronsForm::MboxKeyDown(QKeyEvent* event) {
  if (!IsEnterKey(event)) return;
  bMbox->SetValue(optics::MagneticLengthFromMoment(Mbox->GetValue()));
}

// Enter in the bM box turns it back into a moment per atom.
void TConversionsNeutronsForm::bMboxKeyDown(QKeyEvent* event) {
  if (!IsEnterKey(event)) return;
  Mbox->SetValue(optics::MomentFromMagneticLength(bMbox->GetValue()));
}
