/*
 * A small window for combining two 2D spectra with an arithmetic operator into a named third
 * spectrum. The three name boxes are filled from the occupied slots of Spectres2D when any of them
 * drops down. Names can also be typed. "Calculate" passes the four texts to
 * graph2d::SpectraOperation and shows any exception as an error message. "Cancel" only minimises
 * the window.
 */
#include "graphs/Tdialogaddform.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <exception>

#include "graphs/TwoDimDialogs.h"
#include "graphs/core/TwoDimCommands.h"
#include "platform/Services.h"
#include "spectra/Spectrum.h"
#include "spectra/ui/TDropDownComboBox.h"

Tdialogaddform* dialogaddform = nullptr;

namespace {
TDropDownComboBox* SpectrumCombo(QWidget* owner, const char* name) {
  auto* c = new TDropDownComboBox(owner);
  c->setObjectName(name);
  // Editable with NoInsert: a typed name stays as the box's text but is never added to the list.
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  return c;
}
}  // namespace

Tdialogaddform::Tdialogaddform(QWidget* owner) : QWidget(owner) {
  setObjectName("dialogaddform");
  setWindowTitle("2D spectra operations");
  spectre1 = SpectrumCombo(this, "spectre1");
  spectre2 = SpectrumCombo(this, "spectre2");
  spectre3 = SpectrumCombo(this, "spectre3");
  operation = new QComboBox(this);
  operation->setObjectName("operation");
  operation->setEditable(true);
  operation->setInsertPolicy(QComboBox::NoInsert);
  // The operator box is editable too, and its text is passed on exactly as typed.
  operation->addItems({"+", "-", "*", "/"});
  operation->setEditText("+");
  calculer = new QPushButton("Calculate", this);
  calculer->setObjectName("calculer");
  annuler = new QPushButton("Cancel", this);
  annuler->setObjectName("annuler");
  auto* grid = new QGridLayout(this);
  grid->addWidget(spectre1, 0, 0, 1, 2);
  grid->addWidget(operation, 1, 0);
  grid->addWidget(spectre2, 2, 0, 1, 2);
  grid->addWidget(new QLabel("=", this), 3, 0);
  grid->addWidget(spectre3, 4, 0, 1, 2);
  grid->addWidget(calculer, 5, 0);
  grid->addWidget(annuler, 5, 1);
  for (TDropDownComboBox* c : {spectre1, spectre2, spectre3})
    c->OnDropDown = [this] { spectre1DropDown(); };
  connect(calculer, &QPushButton::clicked, this, [this] {
    try {
      calculerClick();
    } catch (const std::exception& e) {
      Messages().Show(MsgKind::Error, e.what());
    }
  });
  connect(annuler, &QPushButton::clicked, this, [this] { annulerClick(); });
}

void Tdialogaddform::FormCreate() {
  move(0, 0);
  resize(230, 228);
  setWindowState(Qt::WindowMinimized);
}

void Tdialogaddform::spectre1DropDown() {
  // Each box keeps its current text across the refill. Empty slots from 1 to kSlots are skipped.
  for (QComboBox* c : {spectre1, spectre2, spectre3}) {
    const QString text = c->currentText();
    c->clear();
    for (int n = 1; n <= spectlist::kSlots; ++n)
      if (const spectre* s = Spectres2D.Slot(n)) c->addItem(QString::fromStdString(s->Name));
    c->setEditText(text);
  }
}

void Tdialogaddform::calculerClick() {
  graph2d::SpectraOperation(
      Spectres2D, spectre1->currentText().toStdString(), operation->currentText().toStdString(),
      spectre2->currentText().toStdString(), spectre3->currentText().toStdString());
}

// Only minimises the window; the entered names stay as they are.
void Tdialogaddform::annulerClick() { MinimiseChildWindow(this); }
