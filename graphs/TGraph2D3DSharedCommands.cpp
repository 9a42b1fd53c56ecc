// The contour window's part of the two-dimensional commands it shares with
// the image window: its chooser, cursors, mask page and dialogs offered to the
// commands, and the menu entries and buttons bound to them.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "graphs/TGraph2D3DForm.h"
#include "graphs/TwoDimDialogs.h"
#include "graphs/core/TwoDimCommands.h"
#include "parser/ui/TEditReal.h"
#include "platform/qt/WindowMessages.h"
#include "spectra/Spectrum.h"
#include "spectra/ui/TDropDownComboBox.h"

namespace {

using namespace graph2d;

// Adapts the contour window to the interface the shared two-dimensional commands work through.
// Each chooser, cursor and mask query reads the window's controls at the moment of the call, so a
// command always sees their current values. Only the dialog states and the folder callback are
// held here.
class TContourTwoDimHost : public ITwoDimHost {
 public:
  // Both file dialogs start on the .2D format. In each filter string the part before "|" is the
  // description and the part after it is the pattern. The folder comes from the callback, so it is
  // looked up anew on each call.
  TContourTwoDimHost(TGraph2D3DForm& w, std::function<std::string()> folder)
      : w_(w), folder_(std::move(folder)) {
    open_.DefaultExt = "*.2D";
    open_.Filter = "*.2D|*.2D";
    save_.DefaultExt = "*.2D";
    save_.Filter = "*.2D|*.2D";
  }
  std::string ChooserText() const override { return w_.ChoixSpectre->currentText().toStdString(); }
  void SetChooserText(const std::string& text) override {
    // Signals are blocked so that setting the text does not fire the chooser's change handler. The
    // previous blocking state is put back rather than simply cleared.
    const bool old = w_.ChoixSpectre->blockSignals(true);
    w_.ChoixSpectre->setCurrentText(QString::fromStdString(text));
    w_.ChoixSpectre->blockSignals(old);
  }
  void RemoveChooserSelection() override {
    const int idx = w_.ChoixSpectre->currentIndex();
    // Removes an item only when the chooser's text is the text of its selected item. When no item
    // is selected (index -1) or the text has been edited, the list is left unchanged.
    if (idx < 0 || w_.ChoixSpectre->itemText(idx) != w_.ChoixSpectre->currentText()) return;
    const bool old = w_.ChoixSpectre->blockSignals(true);
    w_.ChoixSpectre->removeItem(idx);
    w_.ChoixSpectre->blockSignals(old);
  }
  void RefreshChooser() override { w_.MiseAjourChoixSpectre(Spectres2D); }
  void ChooserChanged() override { w_.ChoixSpectreChange(); }
  TCursorCorners CursorCorners() const override {
    const std::array<double, 4> c = w_.CursorPositions();
    return {c[0], c[1], c[2], c[3]};
  }
  TMaskPanel MaskPanel() const override {
    TMaskPanel m;
    m.Type = w_.TypeMaskCombo->currentText().toStdString();
    m.UseCursors = w_.CheckBoxMasks->isChecked();
    const TEditReal* boxes[6] = {w_.ParamBox1, w_.ParamBox2, w_.paramBox3,
                                 w_.ParamBox4, w_.ParamBox5, w_.ParamBox6};
    for (int k = 0; k < 6; ++k) m.P[k] = boxes[k]->GetValue();
    // With no item selected the index is -1, which is clamped to 0, the first entry.
    m.Symmetry = std::max(0, w_.SymmetryBox->currentIndex());  // "none", "2", "4"
    m.Name = w_.NomMaskEdit->text().toStdString();
    return m;
  }
  void EnableMaskParams(bool enabled) override {
    for (TEditReal* box :
         {w_.ParamBox1, w_.ParamBox2, w_.paramBox3, w_.ParamBox4, w_.ParamBox5, w_.ParamBox6})
      box->setEnabled(enabled);
  }
  double CentreX() const override { return w_.Xcen->GetValue(); }
  double CentreY() const override { return w_.Ycen->GetValue(); }
  double BinningStep() const override { return w_.BinningStepBox->GetValue(); }
  double CircularCutRadius() const override { return w_.CircularCutBox->GetValue(); }
  double RotationAngle() const override { return w_.RotationAngleBox->GetValue(); }
  std::string ExperimentFolder() const override { return folder_(); }
  TFileDialogState& OpenDialogState() override { return open_; }
  TFileDialogState& SaveDialogState() override { return save_; }
  void RedrawAllGraphs() override {
    // window() is the top-level widget. When this form has no parent it is its own top level, and
    // no redraw message is sent.
    QWidget* frame = w_.window();
    if (frame != &w_) SendWindowMessage(frame, WM_REDRAWALLGRAPHS);
  }
  void RestoreDialog(TTwoDimDialog which, const std::string& op) override {
    RestoreTwoDimDialog(which, op);
  }

 private:
  TGraph2D3DForm& w_;
  std::function<std::string()> folder_;
  TFileDialogState open_, save_;
};

}  // namespace

void TGraph2D3DForm::BindSharedCommands() {
  // The commands hold a reference to this host, so it must stay in twoDimHost_ as long as the
  // bound entries can fire.
  twoDimHost_ = std::make_unique<TContourTwoDimHost>(*this, [this] { return LogbookFolder(); });
  ITwoDimHost& host = *twoDimHost_;
  // Each menu command is enabled and runs through Guarded, so an error it raises is shown in the
  // error box rather than escaping the slot.
  const auto bind = [this](QAction* a, std::function<void()> command) {
    a->setEnabled(true);
    connect(a, &QAction::triggered, this, [this, command] { Guarded(command); });
  };
  const std::map<std::string, std::string> ops = {
      {"Addition", "+"}, {"Soustraction", "-"}, {"Multiplication", "*"}, {"Division", "/"}};
  for (QAction* a : SharedCommandEntries) {
    const std::string text = a->text().toStdString();
    const auto* menu = qobject_cast<QMenu*>(a->parent());
    const std::string parent = menu != nullptr ? menu->title().toStdString() : std::string();
    // An arithmetic entry is told apart from the others by its parent menu. Under "Scalar" it is
    // the scalar form, so "Addition" there calls ArithmeticEntry with scalar true and "+". An
    // entry whose text matches none of the cases below is left neither enabled nor connected.
    if (ops.count(text) != 0) {
      const bool scalar = parent == "Scalar";
      const std::string op = ops.at(text);
      bind(a, [&host, scalar, op] { ArithmeticEntry(host, scalar, op); });
    } else if (text == "Read HADAS PSD image") {
      bind(a, [&host] { ReadHadasCommand(host); });
    } else if (text == "Read NUV options") {
      bind(a, [&host] { NuvOptionsCommand(host); });
    } else if (text == "Save .2D") {
      bind(a, [&host] { Save2DCommand(host); });
    } else if (text == "Save .dat (KEVO)") {
      bind(a, [&host] { SaveKevoCommand(host); });
    } else if (text == "Save to ASCII") {
      bind(a, [&host] { SaveAsciiCommand(host); });
    } else if (text == "Save to binary (signed 32 bits)") {
      bind(a, [&host] { SaveBinary32Command(host); });
    } else if (text == "Save .nxs (NeXuS)") {
      bind(a, [&host] { SaveNexusCommand(host); });
    } else if (text == "Rotation") {
      bind(a, [&host] { RotationCommand(host); });
    } else if (text == "Delete2D") {
      bind(a, [&host] { Delete2DCommand(host); });
    }
  }
  const auto button = [this](QPushButton* b, std::function<void()> command) {
    b->setEnabled(true);
    connect(b, &QPushButton::clicked, this, [this, command] { Guarded(command); });
  };
  button(MaskButton, [&host] { SetMaskCommand(host); });
  CheckBoxMasks->setEnabled(true);
  connect(CheckBoxMasks, &QCheckBox::clicked, this,
          [this, &host] { Guarded([&host] { MaskCursorsCommand(host); }); });
  // Runs once at binding as well as on each click, called directly rather than through Guarded.
  MaskCursorsCommand(host);
  button(CalculateCircularSumButton, [&host] { CircularSumCommand(host); });
  button(CircularCutButton, [&host] { CircularCutCommand(host); });
}
