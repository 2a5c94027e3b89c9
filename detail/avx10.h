// AVX10, the converged vector instruction set: its version and vector
// lengths as leaf 0x24 states them (Intel SDM vol. 2A, CPUID leaf 24H; the
// AVX10 Architecture Enumeration document).
#pragma once

#include <stdint.h>

#include "catalogue.h"
#include "leaves.h"

namespace tarvix::detail {

// The sub-leaves leaf 0x24 documents: 0, and 1 for AVX10's further
// instruction groups.
constexpr uint32_t avx10HighestDocumentedSubLeaf = 1;

struct Avx10 {
    // AVX10 set (7.1 EDX bit 19) and leaf 0x24 reported; it counts only so.
    bool present = false;
    uint32_t version = 0;          // 0x24 EBX[7:0]; 0 is no version, flagged
    bool vector128 = false;        // EBX bits 16, 17, 18
    bool vector256 = false;
    bool vector512 = false;
    uint32_t highestSubLeaf = 0;   // EAX, as the processor answers it
    bool unknownVersion = false;   // version 0
    bool extraSubLeaves = false;   // highestSubLeaf beyond the documented
};

// The feature names a version implies are the catalogue's (avx10_1, ...).
Avx10 decodeAvx10(const RecordedProcessor& processor, const features::FeatureSet& features);

}  // namespace tarvix::detail
