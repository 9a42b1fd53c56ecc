/*
 * Builds the scalar-operation child window: a source spectrum chooser, an operator list, a
 * real-number box and a result chooser on a grid, with Calculate and Cancel buttons. Opening
 * either chooser's list refills both from the occupied slots of Spectres2D while keeping the text
 * already typed in them. Calculate hands the two names, the operator text and the number to
 * graph2d::ScalarOperation, and any std::exception it throws is shown as an error message instead
 * of leaving the click handler. Cancel minimises the window, and FormCreate places it minimised at
 * the top-left corner.
 */
#include "graphs/Tdialogscaladdform.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <exception>

#include "graphs/TwoDimDialogs.h"
#include "graphs/core/TwoDimCommands.h"
#include "parser/ui/NumberBoxRoom.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "spectra/Spectrum.h"
#include "spectra/ui/TDropDownComboBox.h"

Tdialogscaladdform* dialogscaladdform = nullptr;

namespace {
// Editable with NoInsert, so a typed name stays only as edit text and the list holds just what the
// drop-down refill adds.
TDropDownComboBox* SpectrumCombo(QWidget* owner, const char* name) {
  auto* c = new TDropDownComboBox(owner);
  c->setObjectName(name);
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  return c;
}
}  // namespace

Tdialogscaladdform::Tdialogscaladdform(QWidget* owner) : QWidget(owner) {
  setObjectName("dialogscaladdform");
  setWindowTitle("2D spectra scalar operations");
  spectre1 = SpectrumCombo(this, "spectre1");
  spectre3 = SpectrumCombo(this, "spectre3");
  operation = new QComboBox(this);
  operation->setObjectName("operation");
  operation->setEditable(true);
  operation->setInsertPolicy(QComboBox::NoInsert);
  operation->addItems({"+", "-", "*", "/"});
  // The operator starts as "+"; it is read back as text, so a typed operator also reaches
  // ScalarOperation.
  operation->setEditText("+");
  scalarBox = new TEditReal(this);
  scalarBox->setObjectName("scalarBox");
  scalarBox->setNbrDecimales(10);
  scalarBox->SetValue(0);
  calculer = new QPushButton("Calculate", this);
  calculer->setObjectName("calculer");
  annuler = new QPushButton("Cancel", this);
  annuler->setObjectName("annuler");
  auto* grid = new QGridLayout(this);
  grid->addWidget(spectre1, 0, 0, 1, 2);
  grid->addWidget(operation, 1, 0);
  grid->addWidget(scalarBox, 2, 0, 1, 2);
  grid->addWidget(new QLabel("=", this), 3, 0);
  grid->addWidget(spectre3, 4, 0, 1, 2);
  grid->addWidget(calculer, 5, 0);
  grid->addWidget(annuler, 5, 1);
  // Both choosers share one handler, and that handler refreshes both lists, so opening either one
  // updates the other too.
  for (TDropDownComboBox* c : {spectre1, spectre3}) c->OnDropDown = [this] { spectre1DropDown(); };
  connect(calculer, &QPushButton::clicked, this, [this] {
    try {
      calculerClick();
    } catch (const std::exception& e) {
      Messages().Show(MsgKind::Error, e.what());
    }
  });
  connect(annuler, &QPushButton::clicked, this, [this] { annulerClick(); });
  GiveNumberBoxesTheirRoom(this);
}

void Tdialogscaladdform::FormCreate() {
  move(0, 0);
  resize(230, 228);
  setWindowState(Qt::WindowMinimized);
}

void Tdialogscaladdform::spectre1DropDown() {
  for (QComboBox* c : {spectre1, spectre3}) {
    const QString text = c->currentText();
    // clear() also empties the edit text, so the text is saved first and put back once the list is
    // refilled.
    c->clear();
    // Slots are numbered 1 to kSlots inclusive; an empty slot gives nullptr and adds no entry.
    for (int n = 1; n <= spectlist::kSlots; ++n)
      if (const spectre* s = Spectres2D.Slot(n)) c->addItem(QString::fromStdString(s->Name));
    c->setEditText(text);
  }
}

void Tdialogscaladdform::calculerClick() {
  graph2d::ScalarOperation(Spectres2D, spectre1->currentText().toStdString(),
                           operation->currentText().toStdString(), scalarBox->GetValue(),
                           spectre3->currentText().toStdString());
}

void Tdialogscaladdform::annulerClick() { MinimiseChildWindow(this); }
