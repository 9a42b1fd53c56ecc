#include "model/ui/TConversionsNeutronsForm.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include "model/OpticalConversions.h"
#include "model/ui/FormBoxes.h"
#include "parser/ui/TEditReal.h"
#include "platform/qt/WindowPlacement.h"

TConversionsNeutronsForm* ConversionsNeutronsForm = nullptr;

namespace {

QToolButton* ArrowButton(QWidget* parent, const char* name, Qt::ArrowType arrow) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setArrowType(arrow);
  return button;
}

}  // namespace

TConversionsNeutronsForm::TConversionsNeutronsForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ConversionsNeutronsForm"));
  setWindowTitle(QStringLiteral("Neutrons Conversions"));

  lambdaBox = MakeRealBox(this, "lambdaBox", 10, 0, QStringLiteral("0.43"));
  densityBox = MakeRealBox(this, "densityBox", 3, 0, QStringLiteral("9"));
  bBox = MakeRealBox(this, "bBox", 3, 0, QStringLiteral("10.3"));
  biBox = MakeRealBox(this, "biBox", 10, 0, QStringLiteral("1"));
  Mbox = MakeRealBox(this, "Mbox", 10, 4, QStringLiteral("0.6"));
  Mbox->setToolTip(QStringLiteral("Press ENTER to convert into bM"));
  bMbox = MakeRealBox(this, "bMbox", 10, 4, QStringLiteral("1"));
  bMbox->setToolTip(QStringLiteral("press ENTER to convert into M"));
  deltaBox = MakeRealBox(this, "deltaBox", 10, 0, QStringLiteral("deltaBox"));
  deltaMbox = MakeRealBox(this, "deltaMbox", 10, 0, QStringLiteral("betaBox"));
  betaBox = MakeRealBox(this, "betaBox", 10, 0, QStringLiteral("betaBox"));
  sigma = MakeRealBox(this, "sigma", 1, 0, QStringLiteral("     0.0"));
  sigma->setToolTip(QStringLiteral("Beware, this is strongly dependant on the wavelength!"));

  SpeedButton1 = ArrowButton(this, "SpeedButton1", Qt::RightArrow);
  SpeedButton2 = ArrowButton(this, "SpeedButton2", Qt::LeftArrow);
  SpeedButton3 = ArrowButton(this, "SpeedButton3", Qt::RightArrow);
  SpeedButton4 = ArrowButton(this, "SpeedButton4", Qt::LeftArrow);

  auto* grid = new QGridLayout(this);
  auto row = [&](int r, const QString& label, TEditReal* box, const QString& unit) {
    grid->addWidget(MakeLabel(this, label), r, 0);
    grid->addWidget(box, r, 1);
    grid->addWidget(MakeLabel(this, unit), r, 2);
  };
  row(0, QStringLiteral("λ"), lambdaBox, QStringLiteral("(nm)"));
  row(1, QStringLiteral("density"), densityBox, QStringLiteral("(1e28/m3)"));
  row(2, QStringLiteral("b (fm)"), bBox, QString());
  row(3, QStringLiteral("bi (fm)"), biBox, QString());
  row(4, QStringLiteral("M"), Mbox, QStringLiteral("(µB/at)"));
  row(5, QStringLiteral("bM"), bMbox, QString());
  grid->addWidget(SpeedButton1, 2, 3);
  grid->addWidget(SpeedButton2, 3, 3);
  grid->addWidget(MakeLabel(this, QStringLiteral("δ")), 1, 4);
  grid->addWidget(deltaBox, 1, 5);
  grid->addWidget(MakeLabel(this, QStringLiteral("x 1e-6")), 1, 6);
  grid->addWidget(MakeLabel(this, QStringLiteral("β")), 2, 4);
  grid->addWidget(betaBox, 2, 5);
  grid->addWidget(MakeLabel(this, QStringLiteral("δM")), 3, 4);
  grid->addWidget(deltaMbox, 3, 5);
  grid->addWidget(SpeedButton3, 4, 3);
  grid->addWidget(SpeedButton4, 5, 3);
  grid->addWidget(MakeLabel(this, QStringLiteral("σ")), 4, 4);
  grid->addWidget(sigma, 4, 5);
  grid->addWidget(MakeLabel(this, QStringLiteral("(barns) (100 fm²)")), 5, 5, 1, 2);
  grid->setRowStretch(6, 1);

  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
  connect(Mbox, &TEditReal::KeyDown, this, [this](QKeyEvent* e) { MboxKeyDown(e); });
  connect(bMbox, &TEditReal::KeyDown, this, [this](QKeyEvent* e) { bMboxKeyDown(e); });

  WindowPlacement().Restore(this);
}

TConversionsNeutronsForm::~TConversionsNeutronsForm() { WindowPlacement().Save(this); }

void TConversionsNeutronsForm::FormCreate() { setWindowState(Qt::WindowMinimized); }

void TConversionsNeutronsForm::SpeedButton1Click() {
  const double lambda = lambdaBox->GetValue();
  const double density = densityBox->GetValue();
  deltaBox->SetValue(optics::NeutronOpticalConstant(bBox->GetValue(), lambda, density));
  betaBox->SetValue(optics::NeutronOpticalConstant(biBox->GetValue(), lambda, density));
  deltaMbox->SetValue(optics::NeutronOpticalConstant(bMbox->GetValue(), lambda, density));
}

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

void TConversionsNeutronsForm::MboxKeyDown(QKeyEvent* event) {
  if (!IsEnterKey(event)) return;
  bMbox->SetValue(optics::MagneticLengthFromMoment(Mbox->GetValue()));
}

void TConversionsNeutronsForm::bMboxKeyDown(QKeyEvent* event) {
  if (!IsEnterKey(event)) return;
  Mbox->SetValue(optics::MomentFromMagneticLength(bMbox->GetValue()));
}
