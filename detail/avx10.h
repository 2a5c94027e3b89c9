// AVX10, the converged vector instruction set: its version and vector
// lengths as leaf 0x24 states them (Intel SDM vol. 2A, CPUID leaf 24H; the
// AVX10 architecture specification).
#pragma once

#include <stdint.h>

#include "leaves.h"

namespace tarvix::detail {

// The sub-leaves leaf 0x24 documents: 0, and 1 for AVX10's further
// instruction groups.
constexpr uint32_t avx10HighestDocumentedSubLeaf = 1;

struct Avx10 {
    // 7.1 EDX bit 19 set and leaf 0x24 reported; nothing else counts without.
    bool present = false;
    uint32_t version = 0;          // 0x24 EBX[7:0]; 0 is no version, flagged
    bool vector128 = false;        // EBX bits 16, 17, 18
    bool vector256 = false;
    bool vector512 = false;
    uint32_t highestSubLeaf = 0;   // EAX, as the processor answers it
    bool unknownVersion = false;   // version 0
    bool extraSubLeaves = false;   // highestSubLeaf beyond the documented
};

Avx10 decodeAvx10(const RecordedProcessor& processor);

// The versions Intel has documented and named.
constexpr uint32_t avx10NamedVersions = 2;

// The feature names version implies, one per version up to it ("avx10_1",
// "avx10_2"); a version beyond the named ones implies all of them.
struct Avx10Names {
    const char* names[avx10NamedVersions];
    uint32_t count;
};
Avx10Names avx10VersionNames(uint32_t version);

// Every version name, for the names --has accepts.
Avx10Names everyAvx10VersionName();

}  // namespace tarvix::detail
