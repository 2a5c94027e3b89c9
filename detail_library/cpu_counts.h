// The counts over every CPU of a reading, a dump's or this machine's, as
// tarvix-info --detail makes them: the topology from the CPUs' APIC IDs,
// the core types and every cache with its instances, over storage the
// caller gives.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "apic_topology.h"
#include "cache_sharing.h"
#include "caches.h"
#include "core_types.h"
#include "cpu_places.h"
#include "detail.h"
#include "recorded_processor.h"
#include "recorded_processors.h"

namespace tarvix::detail_library {

// One CPU as the counts take it, from its leaves.
// Every member initialized, so that a static array of them is made when
// the library is built, not written over when it is loaded.
struct PlacedCpu {
    detail::CpuPlace place{};
    detail::ApicLayout layout{};
    char vendor[13] = {};
    const char* microarchitecture = nullptr;
    detail::Caches caches;
};
PlacedCpu placedCpuOf(const replay::RecordedProcessor& processor);

struct CacheCounted {
    detail::Cache cache;
    // Counted from the CPUs placed whose leaf gives the sharing; zeros when
    // not counted.
    detail::CacheSpread spread;
};

struct CoreTypeCounted {
    detail::CoreType type;
    const char* microarchitecture;
    // 0 for a named type counted from the leaves: they count the package.
    uint32_t cores;
    uint32_t threads;
    // The caches its CPUs have, their instances those of its CPUs alone.
    size_t cacheCount;
    CacheCounted caches[detail::maxCaches];
};

struct CpuCounts {
    uint32_t cpusRead;
    // From two CPUs or more placed by APIC ID; otherwise the first CPU's leaves.
    bool countedFromCpus;
    detail::CountedTopology counted;
    size_t coreTypeCount;
    CoreTypeCounted coreTypes[detail::coreTypeKinds];
    // Every distinct cache of the CPUs read, by level, data before instruction.
    size_t cacheCount;
    CacheCounted caches[detail::maxCaches];
};

// What a tally works in: the CPUs counted and room to count them.
struct TallyRoom {
    static constexpr size_t mostCpus = replay::RecordedProcessors::mostCpus;
    detail::CpuPlace places[mostCpus];
    // Bit i: the CPU counted uses cache i of the tally's list, whose leaf
    // gives its sharing.
    uint32_t cachesUsed[mostCpus];
    uint64_t uses[mostCpus];
    uint64_t typeUses[mostCpus];  // of one core type's CPUs
    uint32_t scratch[mostCpus + 1];
};

// Takes the CPUs of one reading, the first first. A CPU of another vendor
// than the first, without an APIC ID, of another layout, or repeating an
// APIC ID is read but not counted, as tarvix-info's survey leaves it out.
class CpuTally {
public:
    explicit CpuTally(TallyRoom& room) : room_(room) {}

    void take(const PlacedCpu& cpu);

    // first is the first CPU's detail.
    CpuCounts counts(const detail::Detail& first);

private:
    bool isCounted(const PlacedCpu& cpu) const;
    // Bits of the CPU's caches in the list (added to it) that say their
    // sharing; each cache in the list notes the CPU's core type.
    uint32_t takeCaches(const detail::Caches& caches, detail::CoreType type);
    // The spread of cache index of the list over the CPUs counted, or only
    // over those of one core type.
    detail::CacheSpread spreadOver(size_t index, bool ofOneType, detail::CoreType type);
    // The caches some CPU of the type has, in the list's order, spread over
    // the CPUs of the type.
    void typeCaches(CoreTypeCounted& counted);

    TallyRoom& room_;
    size_t placed_ = 0;
    uint32_t read_ = 0;
    char vendor_[13] = {};
    detail::CoreType firstType_ = detail::CoreType::unnamed;
    bool hasLayout_ = false;
    detail::ApicLayout layout_{};
    // The microarchitecture of each type's first CPU counted.
    bool typeSeen_[detail::coreTypeKinds] = {};
    const char* microarchitectures_[detail::coreTypeKinds] = {};
    detail::Caches caches_;
    // Bit 1 << CoreType of each type whose CPUs have cache i of the list.
    uint32_t typesHaving_[detail::maxCaches] = {};
};

// This machine's counts: every CPU it may run on, read once on the first
// call from any thread (this_machine_counts.cpp).
const CpuCounts& thisMachineCounts();

// Where a build of the library reads this machine's every CPU from: the CPUs
// of this process's affinity (every_cpu_reading.cpp) or the dump the replay
// plays (replayed_every_cpu.cpp), first being this processor's first
// reading; false when none could be read.
bool readEveryCpu(CpuTally& tally, const replay::RecordedProcessor& first);

}  // namespace tarvix::detail_library
