// The topology counted from the APIC IDs of the CPUs read: packages, dies,
// AMD's core complexes and modules where the leaves report them, cores and
// threads.
#pragma once

#include "cpu_places.h"
#include "leaves.h"
#include "recorded_processor.h"

namespace tarvix::detail {

// This CPU's APIC ID and the layout of its fields, from the best leaf it
// has (AMD's 0x80000026, 0x1F, 0xB, AMD's 0x8000001E, leaf 1's initial APIC
// ID); false when no leaf gives an ID.
bool apicIdentity(const replay::RecordedProcessor& processor, Vendor vendor,
                  const ProcessorSignature& signature, uint32_t& apicId, ApicLayout& layout);

struct CountedTopology {
    uint32_t cpus;
    uint32_t packages;
    uint32_t dies;       // 0 when the leaves report no die level
    uint32_t complexes;  // 0 when they report no core complex level
    uint32_t modules;    // 0 when they report no module level
    uint32_t cores;
    // The most any core, or package, has of the CPUs read.
    uint32_t threadsPerCore;
    uint32_t coresPerPackage;
    uint32_t complexesPerPackage;
    uint32_t logicalPerPackage;
};

// The counts over the CPUs that have an APIC ID, all with one layout.
// scratch holds count values.
CountedTopology countTopology(const CpuPlace* cpus, size_t count, const ApicLayout& layout,
                              uint32_t* scratch);

// How many distinct values, and the most that are equal, of the first count
// of values (sorted in place).
struct Distinct {
    uint32_t values;
    uint32_t mostEqual;
};
Distinct distinctOf(uint32_t* values, size_t count);

}  // namespace tarvix::detail
