#include "cache_sharing.h"

#include <stdlib.h>

namespace tarvix::detail {

namespace {

int compareUses(const void* left, const void* right) {
    const uint64_t a = *static_cast<const uint64_t*>(left);
    const uint64_t b = *static_cast<const uint64_t*>(right);
    return a < b ? -1 : a > b ? 1 : 0;
}

// The first position whose use is not below the key.
size_t lowerBound(const uint64_t* uses, size_t count, uint64_t key) {
    size_t low = 0;
    size_t high = count;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (uses[middle] < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

}  // namespace

uint64_t cacheUse(uint32_t cache, uint32_t apicId, uint32_t sharedBy) {
    unsigned width = 0;
    while (width < 32 && (uint64_t{1} << width) < sharedBy) {
        ++width;
    }
    const uint32_t instance = width >= 32 ? 0 : apicId >> width;
    return uint64_t{cache} << 32 | instance;
}

void sortCacheUses(uint64_t* uses, size_t count) {
    // qsort wants a real array even for nothing to sort.
    if (count > 1) {
        qsort(uses, count, sizeof *uses, compareUses);
    }
}

CacheSpread spreadOf(uint32_t cache, const uint64_t* all, size_t allCount, const uint64_t* subset,
                     size_t subsetCount) {
    CacheSpread spread{0, 0, 0};
    const uint64_t first = uint64_t{cache} << 32;
    for (size_t at = lowerBound(subset, subsetCount, first);
         at < subsetCount && subset[at] >> 32 == cache; ++at) {
        if (at > 0 && subset[at] == subset[at - 1]) {
            continue;
        }
        const size_t from = lowerBound(all, allCount, subset[at]);
        const uint32_t cpus =
            static_cast<uint32_t>(lowerBound(all, allCount, subset[at] + 1) - from);
        spread.fewestCpus = spread.instances == 0 || cpus < spread.fewestCpus ? cpus : spread.fewestCpus;
        spread.mostCpus = cpus > spread.mostCpus ? cpus : spread.mostCpus;
        ++spread.instances;
    }
    return spread;
}

}  // namespace tarvix::detail
