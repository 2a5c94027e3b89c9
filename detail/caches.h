// The cache hierarchy, from the best leaf the processor has for it.
#pragma once

#include <stdint.h>

#include "bounded_list.h"
#include "leaves.h"

namespace tarvix::detail {

enum class CacheType { data, instruction, unified };

struct Cache {
    uint32_t level = 0;            // 1 to 4
    CacheType type = CacheType::unified;
    uint32_t sizeKiB = 0;
    uint32_t ways = 0;             // 0: fully associative
    uint32_t lineBytes = 0;
    uint32_t sharedBy = 0;         // logical processors sharing it; 0 where the leaf does not say
};

// More caches than any processor has, at every level and of every type:
// what a leaf describes beyond them is not read.
constexpr size_t maxCaches = 32;
using Caches = BoundedList<Cache, maxCaches>;

// Every level described, by level, data before instruction; a shared cache
// once, at the size its leaf gives.
Caches decodeCaches(const replay::RecordedProcessor& processor, Vendor vendor,
                    const ProcessorSignature& signature);

// Whether two descriptions are of one cache: every field alike.
bool sameCache(const Cache& left, const Cache& right);
// The order decodeCaches gives: by level, data before instruction.
bool cacheComesBefore(const Cache& left, const Cache& right);

// Puts items in that order by the cache each holds (cacheOf(item)), equals
// in the order they came: an insertion, the lists being short.
template <typename Item, typename CacheOf>
void orderByCache(Item* items, size_t count, CacheOf cacheOf) {
    for (size_t at = 1; at < count; ++at) {
        const Item moved = items[at];
        size_t to = at;
        for (; to > 0 && cacheComesBefore(cacheOf(moved), cacheOf(items[to - 1])); --to) {
            items[to] = items[to - 1];
        }
        items[to] = moved;
    }
}

}  // namespace tarvix::detail
