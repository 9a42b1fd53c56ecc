// Unpacking of the library's 1000-value parameter array into the kernel record.
#pragma once

#include "diffuse/KernelModel.h"

namespace zelm {

// Fills the inputs of km from params (slots 1..1000 are params[0..999]), with
// the units and the repeated cell of the record. Counts are truncated toward
// zero. Throws KernelStop for a count out of range, a layer stack beyond 250
// layers or a model that needs more than the 1000 slots.
void LECTURE_PARAMETRES(KernelModel& km, const double* params);

}  // namespace zelm
