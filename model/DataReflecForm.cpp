/*
 * Gives dataReflecForm a file-local default instance to point at until it is reassigned.
 */
#include "model/DataReflecForm.h"

namespace {
TdataReflecForm defaultDataReflecForm;
}  // namespace

TdataReflecForm* dataReflecForm = &defaultDataReflecForm;
