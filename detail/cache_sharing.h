// How many instances of each cache the CPUs read hold, and how many CPUs
// share each, from their APIC IDs and each cache's sharing field.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tarvix::detail {

// One CPU's use of one cache: the cache's place in the caller's list of
// distinct caches, and the ID of the instance the CPU's APIC ID falls in.
// Leaf 4 and AMD's 0x8000001D (Intel SDM vol. 2A, CPUID leaf 04H, EAX
// 25-14; AMD APM vol. 3, Fn8000_001D): the APIC IDs sharing an instance
// differ only below the width that numbers "sharedBy" IDs.
uint64_t cacheUse(uint32_t cache, uint32_t apicId, uint32_t sharedBy);

struct CacheSpread {
    uint32_t instances;
    // The fewest and the most CPUs, of all uses, in one of those instances.
    uint32_t fewestCpus;
    uint32_t mostCpus;
};

// Sorts uses in place, for spreadOf.
void sortCacheUses(uint64_t* uses, size_t count);

// The instances of the cache among the subset's uses (all of them, or one
// core type's), each with the CPUs that all the uses put in it. Both sorted.
CacheSpread spreadOf(uint32_t cache, const uint64_t* all, size_t allCount, const uint64_t* subset,
                     size_t subsetCount);

}  // namespace tarvix::detail
