// The counts over every CPU of a reading, a dump's or this machine's, as
// tarvix-info --detail makes them: the topology from the CPUs' APIC IDs
// and the core types, over storage the caller gives.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "apic_topology.h"
#include "core_types.h"
#include "cpu_places.h"
#include "detail.h"
#include "recorded_processor.h"

namespace tarvix::detail_library {

// One CPU as the counts take it, from its leaves.
struct PlacedCpu {
    detail::CpuPlace place;
    detail::ApicLayout layout;
    char vendor[13];
    const char* microarchitecture;
};
PlacedCpu placedCpuOf(const replay::RecordedProcessor& processor);

struct CoreTypeCounted {
    detail::CoreType type;
    const char* microarchitecture;
    // 0 for a named type counted from the leaves: they count the package.
    uint32_t cores;
    uint32_t threads;
};

struct CpuCounts {
    uint32_t cpusRead;
    // From two CPUs or more placed by APIC ID; otherwise the first CPU's leaves.
    bool countedFromCpus;
    detail::CountedTopology counted;
    size_t coreTypeCount;
    CoreTypeCounted coreTypes[detail::coreTypeKinds];
};

// Takes the CPUs of one reading, the first first. A CPU of another vendor
// than the first, without an APIC ID, of another layout, or repeating an
// APIC ID is read but not counted, as tarvix-info's survey leaves it out.
class CpuTally {
public:
    // places: room for capacity CPUs counted; more are read, not counted.
    CpuTally(detail::CpuPlace* places, size_t capacity) : places_(places), capacity_(capacity) {}

    void take(const PlacedCpu& cpu);

    // first is the first CPU's detail; scratch holds capacity + 1 values.
    CpuCounts counts(const detail::Detail& first, uint32_t* scratch) const;

private:
    bool repeats(uint32_t apicId) const;

    detail::CpuPlace* places_;
    size_t capacity_;
    size_t placed_ = 0;
    uint32_t read_ = 0;
    char vendor_[13] = {};
    detail::CoreType firstType_ = detail::CoreType::unnamed;
    bool hasLayout_ = false;
    detail::ApicLayout layout_{};
    // The microarchitecture of each type's first CPU counted.
    bool typeSeen_[detail::coreTypeKinds] = {};
    const char* microarchitectures_[detail::coreTypeKinds] = {};
};

// This machine's counts: every CPU it may run on, read once on the first
// call from any thread (this_machine_counts.cpp).
const CpuCounts& thisMachineCounts();

// Where a build of the library reads this machine's every CPU from: the CPUs
// of this process's affinity (every_cpu_reading.cpp) or the dump the replay
// plays (replayed_every_cpu.cpp); false when none could be read.
bool readEveryCpu(CpuTally& tally);

}  // namespace tarvix::detail_library
