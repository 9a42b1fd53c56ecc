#include "model/ui/TConversionsXraysForm.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

#include "model/OpticalConversions.h"
#include "model/ui/FormBoxes.h"
#include "parser/ui/TEditReal.h"
#include "platform/qt/WindowPlacement.h"

TConversionsXraysForm* ConversionsXraysForm = nullptr;

TConversionsXraysForm::TConversionsXraysForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ConversionsXraysForm"));
  setWindowTitle(QStringLiteral("Xrays Conversions"));

  lambdaBox = MakeRealBox(this, "lambdaBox", 10, 8, QStringLiteral("0.154"));
  densityBox = MakeRealBox(this, "densityBox", 10, 8, QStringLiteral("9"));
  fBox = MakeRealBox(this, "fBox", 10, 8, QStringLiteral("1"));
  f1Box = MakeRealBox(this, "f1Box", 10, 8, QStringLiteral("1"));
  deltaBox = MakeRealBox(this, "deltaBox", 10, 8, QStringLiteral("deltaBox"));
  betaBox = MakeRealBox(this, "betaBox", 10, 8, QStringLiteral("betaBox"));

  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setArrowType(Qt::RightArrow);
  SpeedButton2 = new QToolButton(this);
  SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
  SpeedButton2->setArrowType(Qt::LeftArrow);

  auto* grid = new QGridLayout(this);
  grid->addWidget(MakeLabel(this, QStringLiteral("λ")), 0, 0);
  grid->addWidget(lambdaBox, 0, 1);
  grid->addWidget(MakeLabel(this, QStringLiteral("nm")), 0, 2);
  grid->addWidget(MakeLabel(this, QStringLiteral("density ")), 1, 0);
  grid->addWidget(densityBox, 1, 1);
  grid->addWidget(MakeLabel(this, QStringLiteral("(1e28/m3)")), 1, 2);
  grid->addWidget(MakeLabel(this, QStringLiteral("f")), 2, 0);
  grid->addWidget(fBox, 2, 1);
  grid->addWidget(MakeLabel(this, QStringLiteral("f'")), 3, 0);
  grid->addWidget(f1Box, 3, 1);
  grid->addWidget(SpeedButton1, 1, 3);
  grid->addWidget(SpeedButton2, 2, 3);
  grid->addWidget(MakeLabel(this, QStringLiteral("δ")), 1, 4);
  grid->addWidget(deltaBox, 1, 5);
  grid->addWidget(MakeLabel(this, QStringLiteral("x 1e-6")), 1, 6);
  grid->addWidget(MakeLabel(this, QStringLiteral("β")), 2, 4);
  grid->addWidget(betaBox, 2, 5);
  grid->addWidget(MakeLabel(this, QStringLiteral("x 1e-6")), 2, 6);
  grid->setRowStretch(4, 1);

  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });

  WindowPlacement().Restore(this);
}

TConversionsXraysForm::~TConversionsXraysForm() { WindowPlacement().Save(this); }

void TConversionsXraysForm::FormCreate() { setWindowState(Qt::WindowMinimized); }

void TConversionsXraysForm::SpeedButton1Click() {
  const double lambda = lambdaBox->GetValue();
  const double density = densityBox->GetValue();
  deltaBox->SetValue(optics::XrayOpticalConstant(fBox->GetValue(), lambda, density));
  betaBox->SetValue(optics::XrayOpticalConstant(f1Box->GetValue(), lambda, density));
}

void TConversionsXraysForm::SpeedButton2Click() {
  const double lambda = lambdaBox->GetValue();
  const double density = densityBox->GetValue();
  fBox->SetValue(optics::XrayFormFactor(deltaBox->GetValue(), lambda, density));
  f1Box->SetValue(optics::XrayFormFactor(betaBox->GetValue(), lambda, density));
}
