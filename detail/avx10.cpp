#include "avx10.h"

#include "register_field.h"

namespace tarvix::detail {

namespace {

constexpr uint32_t avx10Leaf = 0x24;

}  // namespace

Avx10 decodeAvx10(const RecordedProcessor& processor, const features::FeatureSet& features) {
    Avx10 avx10;
    if (!features.has(features::Feature::avx10)) {
        return avx10;
    }
    const CpuidLeaf* leaf = reportedLeaf(processor, avx10Leaf);
    if (leaf == nullptr) {
        return avx10;
    }
    avx10.present = true;
    avx10.version = fieldOf(leaf->ebx, 0, 8);
    avx10.vector128 = fieldOf(leaf->ebx, 16, 1) != 0;
    avx10.vector256 = fieldOf(leaf->ebx, 17, 1) != 0;
    avx10.vector512 = fieldOf(leaf->ebx, 18, 1) != 0;
    avx10.highestSubLeaf = leaf->eax;
    avx10.unknownVersion = avx10.version == 0;
    avx10.extraSubLeaves = avx10.highestSubLeaf > avx10HighestDocumentedSubLeaf;
    return avx10;
}

}  // namespace tarvix::detail
