// The read step: every leaf a probe asks for, in the order and under the
// conditions the tests pin down, into one plain value.
#include "platform/platform.h"
#include "probe_stages.h"

namespace tarvix {

namespace {

constexpr uint32_t extendedLeafBase = 0x80000000u;
constexpr uint32_t extendedFeatureLeaf = 0x80000001u;
constexpr uint32_t firstBrandLeaf = 0x80000002u;
constexpr uint32_t lastBrandLeaf = 0x80000004u;

}  // namespace

ProbedLeaves readLeaves() {
    ProbedLeaves leaves{};
    // Without the instruction asking would fault: leaves 0 and 0x80000000
    // read as zeros, and so nothing further is asked.
    if (platform::hasIdentificationInstruction()) {
        leaves.leaf0 = platform::queryCpuid(0);
        leaves.extendedLimit = platform::queryCpuid(extendedLeafBase);
    }
    const uint32_t extendedLimit = leaves.extendedLimit.eax;
    leaves.hasExtendedFeatures = extendedLimit > extendedLeafBase;
    if (leaves.hasExtendedFeatures) {
        leaves.extendedFeatures = platform::queryCpuid(extendedFeatureLeaf);
    }
    leaves.hasBrandString = extendedLimit >= lastBrandLeaf;
    if (leaves.hasBrandString) {
        for (uint32_t part = 0; part < 3; ++part) {
            leaves.brandString[part] = platform::queryCpuid(firstBrandLeaf + part);
        }
    }
    leaves.hasLeaf1 = leaves.leaf0.eax != 0;
    if (leaves.hasLeaf1) {
        leaves.leaf1 = platform::queryCpuid(1);
    }
    return leaves;
}

}  // namespace tarvix
