#include "feature_flags.h"

#include "register_field.h"

namespace tarvix::detail {

using features::FeatureBit;
using features::FeatureSet;

namespace {

// Leaves 7 and 0x1E count their further sub-leaves in sub-leaf 0's EAX.
bool subLeafReported(const RecordedProcessor& processor, uint32_t leaf, uint32_t subLeaf) {
    return (leaf != 7 && leaf != 0x1E) || subLeaf == 0 ||
           listedSubLeaf(processor, leaf, subLeaf) != nullptr;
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
    for (const features::VersionedFeature& version : features::versionedFeatures()) {
        const CpuidLeaf* leaf = set.has(version.gate)
                                    ? reportedLeaf(processor, version.leaf, version.subLeaf)
                                    : nullptr;
        if (leaf != nullptr &&
            fieldOf(registerOf(*leaf, version.reg), version.lowBit, version.width) >=
                version.atLeast) {
            set.add(version.feature);
        }
    }
    return set;
}

}  // namespace tarvix::detail
