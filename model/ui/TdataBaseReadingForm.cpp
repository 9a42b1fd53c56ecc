/*
 * Drives the materials database window. Entering a material name reads its text file, fills the
 * neutron tab and the X-ray tab with the values it holds and the quantities derived from them, and
 * hides with white text each box the file leaves without a value. Enter in a wavelength or energy
 * box converts it to the other; on the X-ray tab it also looks up the material's form-factor table
 * at that energy and recomputes f, f', delta and beta. A missing file is reported as a warning and
 * a reading error as an error, through the message service.
 */
#include "model/ui/TdataBaseReadingForm.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <exception>

#include "model/MaterialsDatabase.h"
#include "model/OpticalConversions.h"
#include "model/ui/FormBoxes.h"
#include "parser/ui/NumberBoxRoom.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "platform/qt/WindowPlacement.h"
#include "ui_TdataBaseReadingForm.h"

TdataBaseReadingForm* dataBaseReadingForm = nullptr;

namespace {

constexpr const char* kNotInDatabase = "This material is not in your database";

void NotInDatabase() { Messages().Show(MsgKind::Warning, kNotInDatabase); }

void ShowError(const std::exception& e) { Messages().Show(MsgKind::Error, e.what()); }

}  // namespace

TdataBaseReadingForm::TdataBaseReadingForm(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TdataBaseReadingForm>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("dataBaseReadingForm"));
  MaterialName = ui_->MaterialName;
  DescriptionBox = ui_->DescriptionBox;
  PageControl1 = ui_->PageControl1;
  densityBox = ui_->densityBox;
  bnBox = ui_->bnBox;
  bniBox = ui_->bniBox;
  bmBox = ui_->bmBox;
  AimBox = ui_->AimBox;
  sigmaBox = ui_->sigmaBox;
  deltaBox = ui_->deltaBox;
  deltaMbox = ui_->deltaMbox;
  betaBox = ui_->betaBox;
  lambdaBox = ui_->lambdaBox;
  EnergyBox = ui_->EnergyBox;
  densityBox2 = ui_->densityBox2;
  fBox = ui_->fBox;
  fibox = ui_->fibox;
  deltaBox2 = ui_->deltaBox2;
  betaBox2 = ui_->betaBox2;
  lambdaBox2 = ui_->lambdaBox2;
  EnergyBox2 = ui_->EnergyBox2;
  // Whole numbers stay readable however small the window is made.
  FitNumberBoxes(this);
  // Every number box starts shown, in black.
  for (TEditReal* box :
       {densityBox, bnBox, bniBox, bmBox, AimBox, sigmaBox, deltaBox, deltaMbox, betaBox, lambdaBox,
        EnergyBox, densityBox2, fBox, fibox, deltaBox2, betaBox2, lambdaBox2, EnergyBox2})
    SetBoxShown(box, true);

  connect(MaterialName, &QLineEdit::returnPressed, this, [this] { MaterialNameKeyDown(); });
  connect(lambdaBox, &TEditReal::KeyDown, this, [this](QKeyEvent* e) { lambdaBoxKeyDown(e); });
  connect(EnergyBox, &TEditReal::KeyDown, this, [this](QKeyEvent* e) { EnergyBoxKeyDown(e); });
  connect(lambdaBox2, &TEditReal::KeyDown, this, [this](QKeyEvent* e) { lambdaBox2KeyDown(e); });
  connect(EnergyBox2, &TEditReal::KeyDown, this, [this](QKeyEvent* e) { EnergyBox2KeyDown(e); });
  GiveNumberBoxesTheirRoom(this);

  // Its place, size and state come back once the frame has adopted it.
  WindowPlacement().Keep(this);
}

TdataBaseReadingForm::~TdataBaseReadingForm() { WindowPlacement().Save(this); }

void TdataBaseReadingForm::FormCreate() { setWindowState(Qt::WindowMinimized); }

// Hides every box the file can fill before reading, so a quantity the file lacks, or a file that
// cannot be found or read, leaves its box blank.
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
  // The neutron wavelength is the one the box holds at this moment.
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
    // A readable zero leaves fBox or fibox hidden from the start of the method and the delta or
    // beta box as it was.
    if (l.line.Value == 0) continue;
    l.factor->SetValue(l.line.Value);
    SetBoxShown(l.factor, true);
    SetBoxShown(l.constant, true);
    // When both lines are readable and nonzero, the f' line runs last, so its energy and
    // wavelength are the ones the tab keeps.
    EnergyBox2->SetValue(l.line.Energy);
    lambdaBox2->SetValue(optics::PhotonWavelength(EnergyBox2->GetValue()));
    l.constant->SetValue(
        optics::XrayOpticalConstant(l.factor->GetValue(), lambdaBox2->GetValue(), density));
  }

  // The moment per atom gives bM, and bM gives deltaM at the neutron wavelength.
  if (record.Moment) {
    AimBox->SetValue(*record.Moment);
    bmBox->SetValue(optics::MagneticLengthFromMoment(AimBox->GetValue()));
    deltaMbox->SetValue(optics::NeutronOpticalConstant(bmBox->GetValue(), lambdaN, density));
  }
  SetBoxShown(AimBox, record.Moment.has_value());
  SetBoxShown(bmBox, record.Moment.has_value());
  SetBoxShown(deltaMbox, record.Moment.has_value());
}

// Enter here converts the neutron wavelength to its energy; EnergyBoxKeyDown does the reverse.
void TdataBaseReadingForm::lambdaBoxKeyDown(QKeyEvent* event) {
  if (!IsEnterKey(event)) return;
  EnergyBox->SetValue(optics::NeutronEnergy(lambdaBox->GetValue()));
}

void TdataBaseReadingForm::EnergyBoxKeyDown(QKeyEvent* event) {
  if (!IsEnterKey(event)) return;
  lambdaBox->SetValue(optics::NeutronWavelength(EnergyBox->GetValue()));
}

// On the X-ray tab the new wavelength also triggers a fresh form-factor lookup at the matching
// energy.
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

// Looks up the material's form-factor table at the energy; returns false without writing f1 and f2
// when there is no table (with a warning), when the table gives nothing at this energy (silently)
// or when reading throws (with its message).
bool TdataBaseReadingForm::ReadFormFactors(const QString& name, double energy, double& f1,
                                           double& f2) {
  const auto table =
      FindDatabaseFile(MaterialsDatabaseFolder() / "formFactors", name.toStdString(), ".nff");
  if (!table) {
    NotInDatabase();
    return false;
  }
  try {
    // The leading :: calls the free reading function, not this member of the same name.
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

// Refills f and f' from the table at the energy box's value, then delta and beta of the X-ray tab.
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
