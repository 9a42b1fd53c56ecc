#include "model/ui/TdataBaseReadingForm.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

#include "model/MaterialsDatabase.h"
#include "model/OpticalConversions.h"
#include "model/ui/FormBoxes.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "platform/qt/WindowPlacement.h"

TdataBaseReadingForm* dataBaseReadingForm = nullptr;

namespace {

constexpr const char* kNotInDatabase = "This material is not in your database";

void NotInDatabase() { Messages().Show(MsgKind::Warning, kNotInDatabase); }

void ShowError(const std::exception& e) { Messages().Show(MsgKind::Error, e.what()); }

}  // namespace

TdataBaseReadingForm::TdataBaseReadingForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("dataBaseReadingForm"));
  setWindowTitle(QStringLiteral("dataBaseReadingForm"));

  MaterialName = new QLineEdit(QStringLiteral("MaterialName"), this);
  MaterialName->setObjectName(QStringLiteral("MaterialName"));
  DescriptionBox = new QLineEdit(QStringLiteral("DescriptionBox"), this);
  DescriptionBox->setObjectName(QStringLiteral("DescriptionBox"));
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));

  auto* neutrons = new QWidget(PageControl1);
  densityBox = MakeRealBox(neutrons, "densityBox", 10, 0, QStringLiteral("densityBox"));
  bnBox = MakeRealBox(neutrons, "bnBox", 10, 0, QStringLiteral("EditReal1"));
  bniBox = MakeRealBox(neutrons, "bniBox", 10, 0, QStringLiteral("EditReal1"));
  bmBox = MakeRealBox(neutrons, "bmBox", 10, 0, QStringLiteral("EditReal1"));
  AimBox = MakeRealBox(neutrons, "AimBox", 10, 4, QStringLiteral("0.6"));
  AimBox->setToolTip(QStringLiteral("Press ENTER to convert into bM"));
  sigmaBox = MakeRealBox(neutrons, "sigmaBox", 10, 0, QStringLiteral("EditReal1"));
  deltaBox = MakeRealBox(neutrons, "deltaBox", 10, 0, QStringLiteral("deltaBox"));
  deltaMbox = MakeRealBox(neutrons, "deltaMbox", 10, 0, QStringLiteral("betaBox"));
  betaBox = MakeRealBox(neutrons, "betaBox", 10, 0, QStringLiteral("betaBox"));
  lambdaBox = MakeRealBox(neutrons, "lambdaBox", 3, 0, QStringLiteral("0.43"));
  lambdaBox->setToolTip(QStringLiteral("press [ENTER] to get the corresponding energy"));
  EnergyBox = MakeRealBox(neutrons, "EnergyBox", 3, 0, QStringLiteral("4.42"));
  EnergyBox->setToolTip(QStringLiteral("press [ENTER] to get the corresponding wavelength"));

  auto* n = new QGridLayout(neutrons);
  auto put = [](QGridLayout* g, QWidget* owner, int r, int c, const QString& label, TEditReal* box,
                const QString& unit) {
    g->addWidget(MakeLabel(owner, label), r, c);
    g->addWidget(box, r, c + 1);
    if (!unit.isEmpty()) g->addWidget(MakeLabel(owner, unit), r, c + 2);
  };
  put(n, neutrons, 0, 0, QStringLiteral("density"), densityBox, QStringLiteral("(1e28/m3)"));
  put(n, neutrons, 1, 0, QStringLiteral("bn"), bnBox, QStringLiteral("fm"));
  put(n, neutrons, 2, 0, QStringLiteral("bni"), bniBox, QStringLiteral("fm"));
  put(n, neutrons, 3, 0, QStringLiteral("bM"), bmBox, QStringLiteral("fm"));
  put(n, neutrons, 4, 0, QStringLiteral("M"), AimBox, QStringLiteral("(µB/at)"));
  put(n, neutrons, 5, 0, QStringLiteral("σa (barns)"), sigmaBox, QStringLiteral("(100fm²)"));
  put(n, neutrons, 0, 3, QStringLiteral("λ"), lambdaBox, QStringLiteral("(nm)"));
  put(n, neutrons, 1, 3, QStringLiteral("E (meV)"), EnergyBox, QString());
  put(n, neutrons, 2, 3, QStringLiteral("δ"), deltaBox, QString());
  put(n, neutrons, 3, 3, QStringLiteral("δM"), deltaMbox, QStringLiteral("x 1e-6"));
  put(n, neutrons, 4, 3, QStringLiteral("β"), betaBox, QString());
  n->setRowStretch(6, 1);
  PageControl1->addTab(neutrons, QStringLiteral("neutrons"));

  auto* xrays = new QWidget(PageControl1);
  densityBox2 = MakeRealBox(xrays, "densityBox2", 10, 0, QStringLiteral("9"));
  fBox = MakeRealBox(xrays, "fBox", 10, 0, QStringLiteral("1"));
  fibox = MakeRealBox(xrays, "fibox", 10, 0, QStringLiteral("1"));
  deltaBox2 = MakeRealBox(xrays, "deltaBox2", 10, 0, QStringLiteral("deltaBox"));
  betaBox2 = MakeRealBox(xrays, "betaBox2", 10, 0, QStringLiteral("betaBox"));
  lambdaBox2 = MakeRealBox(xrays, "lambdaBox2", 10, 0, QStringLiteral("0.154"));
  lambdaBox2->setToolTip(QStringLiteral("press [ENTER] to get the corresponding energy and Fs"));
  EnergyBox2 = MakeRealBox(xrays, "EnergyBox2", 10, 0, QStringLiteral("8051"));
  EnergyBox2->setToolTip(
      QStringLiteral("press [ENTER] to get the corresponding wavelength and Fs"));
  auto* x = new QGridLayout(xrays);
  put(x, xrays, 0, 0, QStringLiteral("density "), densityBox2, QStringLiteral("(1e28/m3)"));
  put(x, xrays, 1, 0, QStringLiteral("f"), fBox, QString());
  put(x, xrays, 2, 0, QStringLiteral("f'"), fibox, QString());
  put(x, xrays, 0, 3, QStringLiteral("λ"), lambdaBox2, QStringLiteral("(nm)"));
  put(x, xrays, 1, 3, QStringLiteral("E"), EnergyBox2, QStringLiteral("(eV)"));
  put(x, xrays, 2, 3, QStringLiteral("δ"), deltaBox2, QStringLiteral("x 1e-6"));
  put(x, xrays, 3, 3, QStringLiteral("β"), betaBox2, QString());
  x->setRowStretch(4, 1);
  PageControl1->addTab(xrays, QStringLiteral("x-rays"));
  PageControl1->setCurrentIndex(0);

  auto* top = new QHBoxLayout;
  top->addWidget(MakeLabel(this, QStringLiteral("Material :")));
  top->addWidget(MaterialName, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(DescriptionBox);
  layout->addWidget(PageControl1, 1);

  connect(MaterialName, &QLineEdit::returnPressed, this, [this] { MaterialNameKeyDown(); });
  connect(lambdaBox, &TEditReal::KeyDown, this, [this](QKeyEvent* e) { lambdaBoxKeyDown(e); });
  connect(EnergyBox, &TEditReal::KeyDown, this, [this](QKeyEvent* e) { EnergyBoxKeyDown(e); });
  connect(lambdaBox2, &TEditReal::KeyDown, this, [this](QKeyEvent* e) { lambdaBox2KeyDown(e); });
  connect(EnergyBox2, &TEditReal::KeyDown, this, [this](QKeyEvent* e) { EnergyBox2KeyDown(e); });

  WindowPlacement().Restore(this);
}

TdataBaseReadingForm::~TdataBaseReadingForm() { WindowPlacement().Save(this); }

void TdataBaseReadingForm::FormCreate() { setWindowState(Qt::WindowMinimized); }

void TdataBaseReadingForm::MaterialNameKeyDown() {
  for (TEditReal* box :
       {densityBox, bnBox, bniBox, bmBox, fBox, fibox, AimBox, deltaBox, deltaMbox, betaBox})
    SetBoxShown(box, false);

  const auto file =
      FindDatabaseFile(MaterialsDatabaseFolder(), MaterialName->text().toStdString(), ".txt");
  if (!file) {
    NotInDatabase();
    return;
  }
  TMaterialRecord record;
  try {
    record = ReadMaterialFile(*file);
  } catch (const std::exception& e) {
    ShowError(e);
    return;
  }
  DescriptionBox->setText(QString::fromStdString(record.Description));
  const double lambdaN = lambdaBox->GetValue();

  if (record.Density) {
    densityBox->SetValue(*record.Density);
    densityBox2->SetValue(*record.Density);
  }
  SetBoxShown(densityBox, record.Density.has_value());
  SetBoxShown(densityBox2, record.Density.has_value());
  // After an unreadable density line the box's earlier value counts.
  const double density = densityBox->GetValue();

  if (record.Bn) {
    bnBox->SetValue(*record.Bn);
    deltaBox->SetValue(optics::NeutronOpticalConstant(bnBox->GetValue(), lambdaN, density));
  }
  SetBoxShown(bnBox, record.Bn.has_value());
  SetBoxShown(deltaBox, record.Bn.has_value());

  // f with deltaBox2, then f' with betaBox2; each sets the energy and
  // wavelength of the tab from its own line. A zero value changes nothing.
  struct XrayLine {
    const TFormFactorLine& line;
    TEditReal* factor;
    TEditReal* constant;
  };
  for (const XrayLine& l :
       {XrayLine{record.F, fBox, deltaBox2}, XrayLine{record.Fi, fibox, betaBox2}}) {
    if (!l.line.Readable) {
      SetBoxShown(l.factor, false);
      SetBoxShown(l.constant, false);
      continue;
    }
    if (l.line.Value == 0) continue;
    l.factor->SetValue(l.line.Value);
    SetBoxShown(l.factor, true);
    SetBoxShown(l.constant, true);
    EnergyBox2->SetValue(l.line.Energy);
    lambdaBox2->SetValue(optics::PhotonWavelength(EnergyBox2->GetValue()));
    l.constant->SetValue(
        optics::XrayOpticalConstant(l.factor->GetValue(), lambdaBox2->GetValue(), density));
  }

  if (record.Moment) {
    AimBox->SetValue(*record.Moment);
    bmBox->SetValue(optics::MagneticLengthFromMoment(AimBox->GetValue()));
    deltaMbox->SetValue(optics::NeutronOpticalConstant(bmBox->GetValue(), lambdaN, density));
  }
  SetBoxShown(AimBox, record.Moment.has_value());
  SetBoxShown(bmBox, record.Moment.has_value());
  SetBoxShown(deltaMbox, record.Moment.has_value());
}

void TdataBaseReadingForm::lambdaBoxKeyDown(QKeyEvent* event) {
  if (!IsEnterKey(event)) return;
  EnergyBox->SetValue(optics::NeutronEnergy(lambdaBox->GetValue()));
}

void TdataBaseReadingForm::EnergyBoxKeyDown(QKeyEvent* event) {
  if (!IsEnterKey(event)) return;
  lambdaBox->SetValue(optics::NeutronWavelength(EnergyBox->GetValue()));
}

void TdataBaseReadingForm::lambdaBox2KeyDown(QKeyEvent* event) {
  if (!IsEnterKey(event)) return;
  EnergyBox2->SetValue(optics::PhotonEnergy(lambdaBox2->GetValue()));
  UpdateFormFactors();
}

void TdataBaseReadingForm::EnergyBox2KeyDown(QKeyEvent* event) {
  if (!IsEnterKey(event)) return;
  lambdaBox2->SetValue(optics::PhotonWavelength(EnergyBox2->GetValue()));
  UpdateFormFactors();
}

bool TdataBaseReadingForm::ReadFormFactors(const QString& name, double energy, double& f1,
                                           double& f2) {
  const auto table =
      FindDatabaseFile(MaterialsDatabaseFolder() / "formFactors", name.toStdString(), ".nff");
  if (!table) {
    NotInDatabase();
    return false;
  }
  try {
    const auto factors = ::ReadFormFactors(*table, energy);
    if (!factors) return false;
    f1 = factors->F1;
    f2 = factors->F2;
    return true;
  } catch (const std::exception& e) {
    ShowError(e);
    return false;
  }
}

void TdataBaseReadingForm::UpdateFormFactors() {
  double f1 = 0, f2 = 0;
  // Without form factors at this energy the boxes keep what they show.
  if (!ReadFormFactors(MaterialName->text(), EnergyBox2->GetValue(), f1, f2)) return;
  SetBoxShown(fBox, true);
  SetBoxShown(fibox, true);
  fBox->SetValue(f1);
  fibox->SetValue(f2);
  // The density of the "neutrons" tab, as the reading of the material set it.
  const double lambda = lambdaBox2->GetValue();
  const double density = densityBox->GetValue();
  deltaBox2->SetValue(optics::XrayOpticalConstant(fBox->GetValue(), lambda, density));
  betaBox2->SetValue(optics::XrayOpticalConstant(fibox->GetValue(), lambda, density));
}
