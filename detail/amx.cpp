#include "amx.h"

#include "register_field.h"

namespace tarvix::detail {

namespace {

constexpr uint32_t paletteLeaf = 0x1D;
constexpr uint32_t tmulLeaf = 0x1E;
constexpr uint32_t dataTypeSubLeaf = 1;

// Bits 0 to 3 of 0x1E.1 EAX repeat leaf 7's bits of the same instructions
// (Intel's ISA extensions reference); the catalogue has the others.
constexpr features::Feature repeatedDataTypes[] = {
    features::Feature::amx_int8,
    features::Feature::amx_bf16,
    features::Feature::amx_complex,
    features::Feature::amx_fp16,
};
constexpr unsigned repeatedCount = sizeof repeatedDataTypes / sizeof repeatedDataTypes[0];

AmxPalette paletteOf(uint32_t id, const CpuidLeaf& leaf) {
    AmxPalette palette;
    palette.id = id;
    palette.totalTileBytes = fieldOf(leaf.eax, 0, 16);
    palette.bytesPerTile = fieldOf(leaf.eax, 16, 16);
    palette.bytesPerRow = fieldOf(leaf.ebx, 0, 16);
    palette.tiles = fieldOf(leaf.ebx, 16, 16);
    palette.maxRows = fieldOf(leaf.ecx, 0, 16);
    // Sixteen-bit fields: their products fit 32 bits.
    palette.inconsistent = palette.tiles == 0 || palette.bytesPerRow == 0 ||
                           palette.maxRows == 0 ||
                           palette.bytesPerRow * palette.maxRows != palette.bytesPerTile ||
                           palette.bytesPerTile * palette.tiles != palette.totalTileBytes;
    return palette;
}

}  // namespace

Amx decodeAmx(const RecordedProcessor& processor, const features::FeatureSet& features) {
    Amx amx;
    // Leaves 0x1D and 0x1E are looked up only where the bit says they exist.
    if (!features.has(features::Feature::amx_tile)) {
        return amx;
    }
    const CpuidLeaf* palettes = reportedLeaf(processor, paletteLeaf);
    if (palettes == nullptr) {
        return amx;
    }
    amx.present = true;
    amx.highestPalette = palettes->eax;
    amx.extraPalettes = amx.highestPalette > amxHighestDocumentedPalette;
    // Palette 0 is the initial state, no palette of tiles. However many the
    // processor claims, only the first few sub-leaves are asked for.
    for (uint32_t id = 1; id <= amx.highestPalette && id <= amxMostPalettes; ++id) {
        const CpuidLeaf* palette = listedSubLeaf(processor, paletteLeaf, id);
        if (palette != nullptr) {
            amx.palettes[amx.paletteCount++] = paletteOf(id, *palette);
        }
    }
    const CpuidLeaf* tmul = reportedLeaf(processor, tmulLeaf);
    if (tmul == nullptr) {
        return amx;
    }
    amx.tmulReported = true;
    amx.maxK = fieldOf(tmul->ebx, 0, 8);
    amx.maxN = fieldOf(tmul->ebx, 8, 16);
    amx.highestTmulSubLeaf = tmul->eax;
    amx.extraTmulSubLeaves = amx.highestTmulSubLeaf > amxHighestDocumentedTmulSubLeaf;
    const CpuidLeaf* dataTypes = listedSubLeaf(processor, tmulLeaf, dataTypeSubLeaf);
    if (dataTypes != nullptr) {
        amx.dataTypesReported = true;
        amx.dataTypes = dataTypes->eax;
    }
    return amx;
}

bool amxDataType(unsigned bit, features::Feature& feature) {
    if (bit < repeatedCount) {
        feature = repeatedDataTypes[bit];
        return true;
    }
    for (const features::FeatureBit& known : features::featureBits()) {
        if (known.leaf == tmulLeaf && known.subLeaf == dataTypeSubLeaf &&
            known.reg == Register::eax && known.bit == bit) {
            feature = known.feature;
            return true;
        }
    }
    return false;
}

}  // namespace tarvix::detail
