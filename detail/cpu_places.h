// What several logical processors' leaves say together: where each CPU sits
// (its APIC ID, its core type) and the counts made from them. Plain data of
// fixed size, over storage the caller gives: no allocation, C runtime only.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tarvix::detail {

// A hybrid processor's kinds of core, as its leaves name them.
enum class CoreType : uint8_t { unnamed, performance, efficient };

// The fields of an APIC ID, from one CPU's leaves: the ID shifted right by
// each shift is the ID of the CPU's core, module, AMD core complex, die and
// package.
struct ApicLayout {
    uint8_t coreShift;
    uint8_t moduleShift;
    uint8_t complexShift;
    uint8_t dieShift;
    uint8_t packageShift;
    bool reportsModules;
    bool reportsComplexes;
    bool reportsDies;
};

// One logical processor read.
struct CpuPlace {
    bool hasApicId;
    uint32_t apicId;
    CoreType coreType;
    // Intel's native model ID (leaf 0x1A EAX 23-0), 0 when not said.
    uint32_t nativeModel;
};

}  // namespace tarvix::detail
