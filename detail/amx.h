// AMX, the tile registers and the tile matrix multiply unit: the palettes
// of leaf 0x1D and the limits and data types of leaf 0x1E (Intel SDM vol.
// 2A, CPUID leaves 1DH and 1EH; Intel's ISA extensions reference for 0x1E's
// sub-leaf 1).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "catalogue.h"
#include "leaves.h"

namespace tarvix::detail {

// Palette 1 is the one documented; a few more are decoded when a processor
// lists them, and the rest are counted only.
constexpr uint32_t amxHighestDocumentedPalette = 1;
constexpr size_t amxMostPalettes = 4;
// 0x1E lists sub-leaf 1, the data types, beyond its limits in sub-leaf 0.
constexpr uint32_t amxHighestDocumentedTmulSubLeaf = 1;

struct AmxPalette {
    uint32_t id = 0;               // the sub-leaf of 0x1D
    uint32_t totalTileBytes = 0;   // EAX[15:0]
    uint32_t bytesPerTile = 0;     // EAX[31:16]
    uint32_t bytesPerRow = 0;      // EBX[15:0]
    uint32_t tiles = 0;            // EBX[31:16]
    uint32_t maxRows = 0;          // ECX[15:0]
    // A zero size or count, or sizes that do not multiply out (rows times
    // bytes per row, tiles times bytes per tile): shown raw, flagged.
    bool inconsistent = false;
};

struct Amx {
    // AMX-TILE set (7.0 EDX bit 24) and leaf 0x1D reported.
    bool present = false;
    uint32_t highestPalette = 0;   // 0x1D.0 EAX, as the processor answers it
    bool extraPalettes = false;    // beyond the documented ones
    AmxPalette palettes[amxMostPalettes];
    uint32_t paletteCount = 0;     // those recorded of the first amxMostPalettes
    bool tmulReported = false;     // leaf 0x1E
    uint32_t maxK = 0;             // 0x1E.0 EBX[7:0], rows or columns
    uint32_t maxN = 0;             // EBX[23:8], column bytes
    uint32_t highestTmulSubLeaf = 0;  // 0x1E.0 EAX
    bool extraTmulSubLeaves = false;
    bool dataTypesReported = false;   // 0x1E.1 listed and recorded
    uint32_t dataTypes = 0;           // 0x1E.1 EAX
};

Amx decodeAmx(const RecordedProcessor& processor, const features::FeatureSet& features);

// The feature a data-type bit of 0x1E.1 EAX stands for (amx_int8, ...);
// false for a bit not documented.
bool amxDataType(unsigned bit, features::Feature& feature);

}  // namespace tarvix::detail
