#include "feature_flags.h"

#include "register_field.h"

namespace tarvix::detail {

using features::FeatureBit;
using features::FeatureSet;

namespace {

// Leaves whose bits are reserved unless an earlier bit says the leaf exists.
struct GatedLeaf {
    uint32_t leaf;
    features::Feature gate;
};
constexpr GatedLeaf gatedLeaves[] = {
    {0x14, features::Feature::intel_pt},  // Intel SDM vol. 2A, CPUID leaf 14H
    {0x8000000A, features::Feature::svm},  // AMD APM vol. 3, CPUID Fn8000_000A
};

bool leafExists(const FeatureSet& set, uint32_t leaf) {
    for (const GatedLeaf& gated : gatedLeaves) {
        if (gated.leaf == leaf && !set.has(gated.gate)) {
            return false;
        }
    }
    return true;
}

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
    FeatureSet set;
    // Each answer is looked up once, and only for a bit of the vendor's
    // (its gate bits come before it); each register's bits are taken
    // together, in the rows' order.
    const uint32_t* vendorRows = features::vendorRowsOf(vendor);
    const features::RegisterBits* answered = nullptr;
    const CpuidLeaf* answer = nullptr;
    const auto lookUp = [&](uint32_t leaf, uint32_t subLeaf) {
        return leafExists(set, leaf) && subLeafReported(processor, leaf, subLeaf)
                   ? reportedLeaf(processor, leaf, subLeaf)
                   : nullptr;
    };
    const features::RegisterBitsRows registers = features::registerBits();
    for (size_t at = 0; at < registers.count; ++at) {
        const features::RegisterBits& bits = registers.first[at];
        if (vendorRows[at] == 0) {
            continue;
        }
        if (answered == nullptr || answered->leaf != bits.leaf || answered->subLeaf != bits.subLeaf) {
            answered = &bits;
            answer = lookUp(bits.leaf, bits.subLeaf);
        }
        if (answer != nullptr) {
            set.addEach(bits.first, bits.rows, registerOf(*answer, bits.reg) & vendorRows[at]);
        }
    }
    const features::VendorSet vendors = features::vendorSetOf(vendor);
    for (const FeatureBit& bit : features::secondPlaces()) {
        const CpuidLeaf* place = (bit.vendors & vendors) != 0 ? lookUp(bit.leaf, bit.subLeaf) : nullptr;
        if (place != nullptr && ((registerOf(*place, bit.reg) >> bit.bit) & 1u) != 0) {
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
