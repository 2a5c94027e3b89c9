// The core's microarchitecture, named as its vendor names it.
#pragma once

#include "leaves.h"

namespace tarvix::detail {

// Null when the vendor, family, model and stepping name no known core.
const char* decodeMicroarchitecture(const replay::RecordedProcessor& processor, Vendor vendor,
                                    const ProcessorSignature& signature);

// The product's codename ("Raptor Lake-S", "Granite Ridge", "Sapphire
// Rapids") beside its core's name; null when unknown.
const char* decodeCodename(Vendor vendor, const ProcessorSignature& signature);

}  // namespace tarvix::detail
