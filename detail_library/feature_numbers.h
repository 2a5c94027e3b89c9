// The features' numbers: each name of the feature table once, in the
// table's order (by leaf, register, bit).
#pragma once

#include "feature_flags.h"

namespace tarvix::detail_library {

int featureCount();
// Null out of range.
const char* featureName(int feature);
// -1 for a name the table lacks, in any case.
int featureNumber(const char* name);

}  // namespace tarvix::detail_library
