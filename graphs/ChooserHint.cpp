/*
 * Sets a spectrum chooser's tooltip from the spectrum its current text names in the store, or
 * clears it.
 */
#include "graphs/ChooserHint.h"

#include <QComboBox>

#include "graphs/core/CurvePoints.h"
#include "spectra/Spectrum.h"

void AddHint(QComboBox* chooser, const spectlist& store) {
  if (chooser == nullptr) return;
  const spectre* s = GetSpectrum(store, chooser->currentText().toStdString());
  chooser->setToolTip(s != nullptr ? QString::fromStdString(SpectrumHintText(*s)) : QString());
}
