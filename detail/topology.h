// Threads, cores and logical processors of the package the recording ran on.
#pragma once

#include <stdint.h>

#include "leaves.h"

namespace tarvix::detail {

// The package the recording ran on, as the processor reports it.
struct Topology {
    uint32_t threadsPerCore = 1;
    uint32_t coresPerPackage = 1;
    uint32_t logicalPerPackage = 1;
    // AMD's core complexes (CCX), 0 where the leaves do not count them.
    uint32_t complexesPerPackage = 0;
};

Topology decodeTopology(const replay::RecordedProcessor& processor, Vendor vendor,
                        const ProcessorSignature& signature);

}  // namespace tarvix::detail
