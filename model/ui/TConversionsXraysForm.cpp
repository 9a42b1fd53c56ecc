/*
 * Wires the X-ray converter window: the constructor binds the generated widgets to the public
 * pointers, sizes the number boxes, connects the two buttons and registers the window placement.
 * Both handlers read the wavelength and density at the click and write only to this window's
 * boxes.
 */
#include "model/ui/TConversionsXraysForm.h"

#include <QToolButton>

#include "model/OpticalConversions.h"
#include "model/ui/FormBoxes.h"
#include "parser/ui/NumberBoxRoom.h"
#include "parser/ui/TEditReal.h"
#include "platform/qt/WindowPlacement.h"
#include "ui_TConversionsXraysForm.h"

TConversionsXraysForm* ConversionsXraysForm = nullptr;

TConversionsXraysForm::TConversionsXraysForm(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TConversionsXraysForm>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("ConversionsXraysForm"));
  lambdaBox = ui_->lambdaBox;
  densityBox = ui_->densityBox;
  fBox = ui_->fBox;
  f1Box = ui_->f1Box;
  deltaBox = ui_->deltaBox;
  betaBox = ui_->betaBox;
  SpeedButton1 = ui_->SpeedButton1;
  SpeedButton2 = ui_->SpeedButton2;
  // Whole numbers stay readable however small the window is made.
  FitNumberBoxes(this);

  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  GiveNumberBoxesTheirRoom(this);

  // Its place, size and state come back once the frame has adopted it.
  WindowPlacement().Keep(this);
}

// Stores the place and size when the window is destroyed.
TConversionsXraysForm::~TConversionsXraysForm() { WindowPlacement().Save(this); }

// Only minimises the window.
void TConversionsXraysForm::FormCreate() { setWindowState(Qt::WindowMinimized); }

// fBox gives delta and f1Box gives beta, with the same wavelength and density.
void TConversionsXraysForm::SpeedButton1Click() {
  const double lambda = lambdaBox->GetValue();
  const double density = densityBox->GetValue();
  deltaBox->SetValue(optics::XrayOpticalConstant(fBox->GetValue(), lambda, density));
  betaBox->SetValue(optics::XrayOpticalConstant(f1Box->GetValue(), lambda, density));
}

// The reverse: delta back into fBox and beta into f1Box.
void TConversionsXraysForm::SpeedButton2Click() {
  const double lambda = lambdaBox->GetValue();
  const double density = densityBox->GetValue();
  fBox->SetValue(optics::XrayFormFactor(deltaBox->GetValue(), lambda, density));
  f1Box->SetValue(optics::XrayFormFactor(betaBox->GetValue(), lambda, density));
}
