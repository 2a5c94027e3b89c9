// The core's microarchitecture, named as its vendor names it.
#pragma once

#include "detail.h"

namespace tarvix::detail {

// Null when the vendor, family, model and stepping name no known core.
const char* decodeMicroarchitecture(const RecordedProcessor& processor);

// The product's codename ("Raptor Lake-S", "Granite Ridge", "Sapphire
// Rapids") beside its core's name; null when unknown.
const char* decodeCodename(const RecordedProcessor& processor);

}  // namespace tarvix::detail
