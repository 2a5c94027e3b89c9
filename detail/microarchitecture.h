// The core's microarchitecture, named as its vendor names it.
#pragma once

#include "leaves.h"

namespace tarvix::detail {

// Null when the vendor, family, model and stepping name no known core.
const char* decodeMicroarchitecture(const replay::RecordedProcessor& processor, Vendor vendor,
                                    const ProcessorSignature& signature);

}  // namespace tarvix::detail
