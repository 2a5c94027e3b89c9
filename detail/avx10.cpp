#include "avx10.h"

#include "register_field.h"

namespace tarvix::detail {

namespace {

constexpr uint32_t avx10Leaf = 0x24;
constexpr unsigned avx10Bit = 19;  // 7.1 EDX

// AVX10.1 (Granite Rapids) and AVX10.2, as Intel's AVX10 specification
// numbers them.
constexpr const char* versionNames[avx10NamedVersions] = {"avx10_1", "avx10_2"};

}  // namespace

Avx10 decodeAvx10(const RecordedProcessor& processor) {
    Avx10 avx10;
    const CpuidLeaf* leaf7 = listedSubLeaf(processor, 7, 1);
    const CpuidLeaf* leaf = reportedLeaf(processor, avx10Leaf);
    if (leaf7 == nullptr || fieldOf(leaf7->edx, avx10Bit, 1) == 0 || leaf == nullptr) {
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

Avx10Names avx10VersionNames(uint32_t version) {
    Avx10Names names = {};
    for (uint32_t named = 0; named < avx10NamedVersions && named < version; ++named) {
        names.names[names.count++] = versionNames[named];
    }
    return names;
}

Avx10Names everyAvx10VersionName() {
    return avx10VersionNames(avx10NamedVersions);
}

}  // namespace tarvix::detail
