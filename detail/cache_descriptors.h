// Leaf 2's one-byte cache descriptors, the oldest way processors describe
// their caches.
#pragma once

#include "caches.h"

namespace tarvix::detail {

// The caches leaf 2's descriptors name, by the table of the recorded vendor;
// none for a vendor without one. Trace caches and TLBs are left out.
Caches descriptorCaches(const replay::RecordedProcessor& processor, Vendor vendor,
                        const ProcessorSignature& signature);

}  // namespace tarvix::detail
