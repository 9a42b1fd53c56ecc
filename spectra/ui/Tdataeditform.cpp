/*
 * Edits the spectra held in Spectres1D or Spectres2D, with Mode1D choosing which store every step
 * works on. The list is rebuilt from the chosen store's occupied slots. Picking a name stores a
 * raw spectre pointer in chosen_. ChosenSpectrum checks that pointer against the store again
 * before each use, so a freed slot or a switch of mode yields nullptr. ShowChosen copies the
 * spectrum into the boxes and the table while filling_ is set, and the boxes' change handlers
 * write user edits straight back into the spectrum. Commands, saving, loading and freeing go
 * through free functions, and their exceptions are shown as error messages.
 */
#include "spectra/ui/Tdataeditform.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <exception>
#include <filesystem>

#include "platform/CellTable.h"
#include "platform/Services.h"
#include "platform/qt/CellGridView.h"
#include "spectra/LogbookFile.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumExpressions.h"
#include "spectra/SpectrumFiles.h"
#include "ui_Tdataeditform.h"

Tdataeditform* dataeditform = nullptr;

namespace {

void ShowError(const std::exception& e) { Messages().Show(MsgKind::Error, e.what()); }

// Compares byte by byte through tolower, so "beta" sorts before "Gamma". The cast to unsigned char
// keeps tolower defined for bytes above 127.
bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

Tdataeditform::Tdataeditform(QWidget* parent)
    : QWidget(parent),
      Parser1(SpectrumExpressionParser()),
      ui_(std::make_unique<Ui::Tdataeditform>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("dataeditform"));
  CHoix1D2D = ui_->CHoix1D2D;
  CHoix1D2DItems = new QButtonGroup(this);
  CHoix1D2DItems->addButton(ui_->item1D, 0);
  CHoix1D2DItems->addButton(ui_->item2D, 1);
  ComboBox1 = ui_->ComboBox1;
  Edit1 = ui_->Edit1;
  SpeedButton2 = ui_->SpeedButton2;
  SpeedButton3 = ui_->SpeedButton3;
  SpeedButton4 = ui_->SpeedButton4;
  SpeedButton5 = ui_->SpeedButton5;
  EditX = ui_->EditX;
  EditY = ui_->EditY;
  EdittypX = ui_->EdittypX;
  EdittypY = ui_->EdittypY;
  Editnom = ui_->Editnom;
  Editcom = ui_->Editcom;
  GridMesData = ui_->GridMesData;

  SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  SpeedButton3->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
  SpeedButton4->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  SpeedButton5->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  GridMesData->Table().SetFloatFormat("%.2f");
  // The sizes are shown whole up to five digits.
  for (QLineEdit* box : {EditX, EditY}) {
    // The text box's size hint, minus the width of 17 'x' characters, is taken as the frame and
    // margin part. The box is then made just wide enough for "88888" plus that part.
    const int overhead =
        box->sizeHint().width() - 17 * box->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("88888")) + overhead);
  }
  GridMesData->SetEditable(false);

  connect(CHoix1D2DItems, &QButtonGroup::idClicked, this, [this] { CHoix1D2DClick(); });
  // OnDropDown is a callback member of TDropDownComboBox, not a Qt signal, so it is assigned
  // rather than connected.
  ComboBox1->OnDropDown = [this] { ComboBox1DropDown(); };
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(Edit1, &QLineEdit::returnPressed, this, [this] { Edit1KeyDown(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
  connect(SpeedButton5, &QToolButton::clicked, this, [this] { SpeedButton5Click(); });
  connect(EdittypX, &QLineEdit::textChanged, this, [this] { EdittypXChange(); });
  connect(EdittypY, &QLineEdit::textChanged, this, [this] { EdittypYChange(); });
  connect(Editnom, &QLineEdit::textChanged, this, [this] { EditnomChange(); });
  connect(Editcom, &QLineEdit::textChanged, this, [this] { EditcomChange(); });
}

Tdataeditform::~Tdataeditform() = default;

void Tdataeditform::FormCreate() {
  Mode1D = true;
  // An empty select matches no entry, so the list starts with nothing chosen and chosen_ stays
  // null.
  FillList(StoreNames(Spectres1D), QString());
  setGeometry(0, 0, 520, 270);
  setWindowState(Qt::WindowMinimized);
}

spectlist& Tdataeditform::Store() const { return Mode1D ? Spectres1D : Spectres2D; }

std::vector<std::string> Tdataeditform::StoreNames(const spectlist& store) const {
  std::vector<std::string> names;
  // Slots run from 1 to kSlots inclusive. Empty slots give null and are skipped.
  for (int slot = 1; slot <= spectlist::kSlots; ++slot)
    if (const spectre* s = store.Slot(slot)) names.push_back(s->Name);
  return names;
}

void Tdataeditform::FillList(std::vector<std::string> names, const QString& select) {
  // stable_sort keeps names that differ only in case in the order the slots gave them.
  std::stable_sort(names.begin(), names.end(), LessNoCase);
  // Signals are blocked while the list is rebuilt so clear and addItem reach no handler. The
  // previous blocking state is restored afterwards.
  const bool blocked = ComboBox1->blockSignals(true);
  ComboBox1->clear();
  for (const std::string& name : names) ComboBox1->addItem(QString::fromStdString(name));
  // The match is exact and case-sensitive. A missing name gives -1, and setCurrentIndex(-1) leaves
  // nothing chosen.
  const int at = ComboBox1->findText(select, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  ComboBox1->setCurrentIndex(at);
  ComboBox1->blockSignals(blocked);
}

spectre* Tdataeditform::ChosenSpectrum() const {
  if (chosen_ == nullptr) return nullptr;
  const spectlist& store = Store();
  // chosen_ is returned only if some slot of the current mode's store holds that same pointer. For
  // example, a 1D spectrum chosen before switching to 2D gives nullptr here.
  for (int slot = 1; slot <= spectlist::kSlots; ++slot)
    if (store.Slot(slot) == chosen_) return chosen_;
  return nullptr;
}

void Tdataeditform::CHoix1D2DClick() {
  Mode1D = CHoix1D2DItems->checkedId() == 0;
  FillList(StoreNames(Store()), QString());
  // The refill chooses nothing, so the first name is picked by hand. ComboBox1Change then resolves
  // it, or clears chosen_ when the list is empty.
  if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
  ComboBox1Change();
}

void Tdataeditform::ComboBox1DropDown() {
  std::vector<std::string> names;
  for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
    // The drop-down list is built from both stores, 2D before 1D for each slot, and the current
    // text is kept chosen.
    if (const spectre* s = Spectres2D.Slot(slot)) names.push_back(s->Name);
    if (const spectre* s = Spectres1D.Slot(slot)) names.push_back(s->Name);
  }
  FillList(names, ComboBox1->currentText());
}

void Tdataeditform::ComboBox1Change() {
  // With no entry chosen, chosen_ becomes null. ShowChosen then returns early, so the boxes keep
  // their old text.
  chosen_ = ComboBox1->currentIndex() >= 0
                ? GetSpectrum(Store(), ComboBox1->currentText().toStdString())
                : nullptr;
  ShowChosen();
}

void Tdataeditform::ShowChosen() {
  const spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  // filling_ makes the textChanged handlers return at once, so showing a spectrum does not write
  // its own values back into it.
  filling_ = true;
  EditX->setText(QString::number(s->Nx));
  EditY->setText(QString::number(s->Ny));
  EdittypX->setText(QString::fromStdString(s->TypeX));
  EdittypY->setText(QString::fromStdString(s->TypeY));
  // The name box is only set when its text differs. EditnomChange calls this right after a
  // keystroke in that box, so the user's text and cursor are left alone.
  if (Editnom->text().toStdString() != s->Name) Editnom->setText(QString::fromStdString(s->Name));
  Editcom->setText(QString::fromStdString(s->Comment));
  filling_ = false;
  FillTable(*s);
}

void Tdataeditform::FillTable(const spectre& s) {
  CellTable& t = GridMesData->Table();
  t.ClearAll();
  t.SetFixedCols(1);
  t.SetFixedRows(1);
  // Each size is the smaller of the header count and the stored point count. For example, Nx 10
  // with 8 stored points shows 8 rows. A negative count is raised to 0 for the table size.
  const int nx = std::min<int>(s.Nx, s.Points.nx());
  const int ny = std::min<int>(s.Ny, s.Points.ny());
  // Only plane z = 0 is shown. Without any plane, only the index headers are written.
  const bool hasPlane = s.Points.nz() > 0;
  if (!Mode1D) {
    // In 2D the columns are x indices and the rows are y indices. Cell (i+1, j+1) holds the value
    // at (i, j).
    t.SetColCount(std::max(nx, 0) + 1);
    t.SetRowCount(std::max(ny, 0) + 1);
    t.SetCell(0, 0, "");
    for (int i = 0; i < nx; ++i) t.SetInt(i + 1, 0, i);
    for (int j = 0; j < ny; ++j) t.SetInt(0, j + 1, j);
    if (hasPlane)
      for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) t.SetFloat(i + 1, j + 1, s.Points(i, j, 0).Value);
  } else {
    // In 1D each row is one x index of row y = 0, showing X, the value under "Z" and the monitor.
    t.SetColCount(4);
    t.SetRowCount(std::max(nx, 0) + 1);
    t.SetCell(0, 0, "");
    t.SetCell(1, 0, "X");
    t.SetCell(2, 0, "Z");
    t.SetCell(3, 0, "Mon");
    for (int i = 0; i < nx; ++i) {
      t.SetInt(0, i + 1, i);
      if (!hasPlane || ny < 1) continue;
      const TSpectrumPoint& p = s.Points(i, 0, 0);
      t.SetFloat(1, i + 1, p.X);
      t.SetFloat(2, i + 1, p.Value);
      t.SetFloat(3, i + 1, p.Monitor);
    }
  }
  GridMesData->Refresh();
}

void Tdataeditform::RunEditCommand(const std::string& line) {
  const QString current = ComboBox1->currentText();
  try {
    // The command returns the store's names, and the list is refilled keeping the previously
    // chosen name. On an exception the message is shown, and the list and boxes stay as they were.
    FillList(::RunEditCommand(Mode1D, line), current);
  } catch (const std::exception& e) {
    ShowError(e);
    return;
  }
  ShowChosen();
}

void Tdataeditform::Edit1KeyDown() { RunEditCommand(Edit1->text().toStdString()); }

void Tdataeditform::SpeedButton2Click() {
  try {
    // The dimension is passed as 1 or 2, followed by the chosen name.
    SaveEditedSpectra(Mode1D ? 1 : 2, ComboBox1->currentText().toStdString());
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

void Tdataeditform::SpeedButton3Click() {
  try {
    // Same as SpeedButton2Click, but "tout" is passed in place of a spectrum name.
    SaveEditedSpectra(Mode1D ? 1 : 2, "tout");
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

void Tdataeditform::SpeedButton4Click() {
  spectre loaded;
  std::string file = Logbook().ExperimentFolder();
  // Appending an empty component adds a trailing separator, so "/data/exp" becomes "/data/exp/"
  // and the dialog opens inside that folder.
  if (!file.empty()) file = (std::filesystem::path(file) / "").string();
  // OpenFile writes the picked path back into file. Returning false ends the click without
  // loading.
  if (!Dialogs().OpenFile("Open", "tout|*.*|raw|*.raw|Spectre|*.spe", file)) return;
  try {
    LoadSpectrumSpe(loaded, file);
  } catch (const std::exception& e) {
    ShowError(e);
    return;
  }
  // A spectrum whose TypeY is "double" goes to the 1D store. Every other spectrum goes to the 2D
  // store.
  spectlist& store = loaded.TypeY == "double" ? Spectres1D : Spectres2D;
  if (!StoreSpectrumCopy(store, loaded))
    Messages().Show(MsgKind::Error, "No free place in the spectrum store for \"" + file + "\"");
}

void Tdataeditform::SpeedButton5Click() {
  const int slot = FindSpectrumByName(Store(), ComboBox1->currentText().toStdString());
  if (slot > 0) {
    // chosen_ is cleared before its slot is freed so it never points at a freed spectrum.
    if (Store().Slot(slot) == chosen_) chosen_ = nullptr;
    FreeSpectrumSlot(Store(), slot);
  }
  // Refills the list for the current mode and chooses its first name, or nothing if the store is
  // empty.
  CHoix1D2DClick();
}

void Tdataeditform::EdittypXChange() {
  if (filling_) return;
  // Each keystroke writes straight into the chosen spectrum. Nothing happens when no spectrum is
  // chosen.
  if (spectre* s = ChosenSpectrum()) s->TypeX = EdittypX->text().toStdString();
}

void Tdataeditform::EdittypYChange() {
  if (filling_) return;
  if (spectre* s = ChosenSpectrum()) s->TypeY = EdittypY->text().toStdString();
}

void Tdataeditform::EditcomChange() {
  if (filling_) return;
  if (spectre* s = ChosenSpectrum()) s->Comment = Editcom->text().toStdString();
}

void Tdataeditform::EditnomChange() {
  if (filling_) return;
  spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  // The spectrum is renamed at every keystroke. The list is then rebuilt so the new name stays
  // chosen.
  s->Name = Editnom->text().toStdString();
  // The list follows the renamed spectrum.
  FillList(StoreNames(Store()), Editnom->text());
  ShowChosen();
}
