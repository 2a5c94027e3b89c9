// The frequencies a processor states: leaf 0x16's base, maximum and bus
// clocks, leaf 0x15's time-stamp counter and crystal (Intel SDM vol. 2A,
// CPUID leaves 15H and 16H), and the one its brand string names. 0 stands for
// "not stated" throughout: the leaves use 0 so themselves.
#pragma once

#include <stdint.h>

#include "leaves.h"

namespace tarvix::detail {

struct Frequencies {
    uint32_t baseMHz = 0;          // 0x16 EAX[15:0]
    uint32_t maxMHz = 0;           // 0x16 EBX[15:0]
    uint32_t busMHz = 0;           // 0x16 ECX[15:0], the reference clock
    uint32_t tscNumerator = 0;     // 0x15 EBX: the counter runs at crystal
    uint32_t tscDenominator = 0;   // times EBX / EAX
    uint64_t crystalHz = 0;        // 0x15 ECX, or the nominal one below
    bool nominalCrystal = false;   // crystalHz from the SDM's table, ECX being 0
    uint64_t tscHz = 0;            // crystal times the ratio, when all are stated
    uint32_t brandMHz = 0;         // the brand string's "@ 3.70GHz", "1266MHz"
};

Frequencies decodeFrequencies(const RecordedProcessor& processor, Vendor vendor,
                              const ProcessorSignature& signature);

}  // namespace tarvix::detail
