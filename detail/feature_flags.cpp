#include "feature_flags.h"

namespace tarvix::detail {

using features::FeatureBit;
using features::FeatureSet;

namespace {

// Leaf 7 counts its further sub-leaves in sub-leaf 0's EAX.
bool subLeafReported(const RecordedProcessor& processor, uint32_t leaf, uint32_t subLeaf) {
    if (leaf != 7 || subLeaf == 0) {
        return true;
    }
    const CpuidLeaf* first = reportedLeaf(processor, leaf);
    return first != nullptr && first->eax >= subLeaf;
}

}  // namespace

const char* registerName(Register name) {
    switch (name) {
        case Register::eax:
            return "EAX";
        case Register::ebx:
            return "EBX";
        case Register::ecx:
            return "ECX";
        case Register::edx:
            return "EDX";
    }
    return "";
}

FeatureSet decodeFeatures(const RecordedProcessor& processor, Vendor vendor) {
    const features::VendorSet vendors = features::vendorSetOf(vendor);
    FeatureSet set;
    for (const FeatureBit& bit : features::featureBits()) {
        if ((bit.vendors & vendors) != 0 && subLeafReported(processor, bit.leaf, bit.subLeaf) &&
            bitSet(processor, bit.leaf, bit.subLeaf, bit.reg, bit.bit)) {
            set.add(bit.feature);
        }
    }
    return set;
}

}  // namespace tarvix::detail
