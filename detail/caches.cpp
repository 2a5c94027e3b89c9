#include "caches.h"

#include <optional>
#include <utility>

#include "cache_descriptors.h"
#include "leaves.h"
#include "register_field.h"

namespace tarvix::detail {

namespace {

constexpr uint32_t deterministicCacheLeaf = 0x4;
constexpr uint32_t amdFeatureLeaf = 0x80000001u;
constexpr uint32_t amdL1CacheLeaf = 0x80000005u;
constexpr uint32_t amdL2L3CacheLeaf = 0x80000006u;
constexpr uint32_t amdCacheTopologyLeaf = 0x8000001Du;
constexpr unsigned topologyExtensionsBit = 22;  // 0x80000001 ECX

// More caches than any processor describes: a leaf whose sub-leaves never
// reach the null type ends here.
constexpr uint32_t maxCacheSubLeaves = 32;

constexpr uint32_t highestCacheLevel = 4;

bool describesCaches(const Cache& cache) {
    return cache.level >= 1 && cache.level <= highestCacheLevel && cache.sizeKiB != 0 &&
           cache.lineBytes != 0;
}

// Leaf 4 and AMD's 0x8000001D share one layout (Intel SDM vol. 2A, CPUID
// leaf 04H; AMD APM vol. 3, CPUID Fn8000_001D): a sub-leaf per cache, up to
// the first of null type. A reserved type or an impossible cache ends the
// list: what follows it is not to be trusted.
Caches deterministicCaches(const RecordedProcessor& processor, uint32_t leaf) {
    constexpr uint32_t nullType = 0;
    constexpr CacheType types[] = {CacheType::data, CacheType::instruction, CacheType::unified};
    Caches caches;
    for (uint32_t subLeaf = 0; subLeaf < maxCacheSubLeaves; ++subLeaf) {
        const CpuidLeaf* answer = reportedLeaf(processor, leaf, subLeaf);
        if (answer == nullptr) {
            break;
        }
        const uint32_t type = fieldOf(answer->eax, 0, 5);
        if (type == nullType || type > 3) {
            break;
        }
        const uint64_t lineBytes = fieldOf(answer->ebx, 0, 12) + 1;
        const uint64_t partitions = fieldOf(answer->ebx, 12, 10) + 1;
        const uint64_t ways = fieldOf(answer->ebx, 22, 10) + 1;
        const uint64_t sets = uint64_t{answer->ecx} + 1;
        const uint64_t sizeKiB = ways * partitions * lineBytes * sets / 1024;
        Cache cache;
        cache.level = fieldOf(answer->eax, 5, 3);
        cache.type = types[type - 1];
        cache.sizeKiB = sizeKiB <= UINT32_MAX ? static_cast<uint32_t>(sizeKiB) : 0;
        const bool fullyAssociative = fieldOf(answer->eax, 9, 1) != 0;
        cache.ways = fullyAssociative ? 0 : static_cast<uint32_t>(ways);
        cache.lineBytes = static_cast<uint32_t>(lineBytes);
        cache.sharedBy = fieldOf(answer->eax, 14, 12) + 1;
        if (!describesCaches(cache)) {
            break;
        }
        caches.add(cache);
    }
    return caches;
}

// 0x80000006's associativity codes (AMD APM vol. 3, "L2/L3 Cache and TLB
// Associativity Field Encoding"); 0 is a cache that is off, 7 is reserved and
// 9 defers to 0x8000001D: none of them describes a cache here.
constexpr int32_t notACache = -1;
constexpr uint32_t fullyAssociativeWays = 0;
constexpr int32_t waysOfCode[16] = {
    notACache, 1, 2, 3, 4, 6, 8, notACache, 16, notACache, 32, 48, 64, 96, 128,
    fullyAssociativeWays,
};

// 0x80000005's L1 words: size in KiB, ways (FFH fully associative, 0
// reserved), lines per tag, line size.
std::optional<Cache> amdL1Cache(uint32_t word, CacheType type) {
    constexpr uint32_t fullyAssociativeCode = 0xFF;
    const uint32_t ways = fieldOf(word, 16, 8);
    if (ways == 0) {
        return std::nullopt;
    }
    Cache cache;
    cache.level = 1;
    cache.type = type;
    cache.sizeKiB = fieldOf(word, 24, 8);
    cache.ways = ways == fullyAssociativeCode ? fullyAssociativeWays : ways;
    cache.lineBytes = fieldOf(word, 0, 8);
    return describesCaches(cache) ? std::optional<Cache>(cache) : std::nullopt;
}

std::optional<Cache> amdCodedCache(uint32_t level, uint32_t sizeKiB, uint32_t word) {
    const int32_t ways = waysOfCode[fieldOf(word, 12, 4)];
    if (ways == notACache) {
        return std::nullopt;
    }
    Cache cache;
    cache.level = level;
    cache.sizeKiB = sizeKiB;
    cache.ways = static_cast<uint32_t>(ways);
    cache.lineBytes = fieldOf(word, 0, 8);
    return describesCaches(cache) ? std::optional<Cache>(cache) : std::nullopt;
}

// Processors whose 0x80000006 misstates the L2's size, from their vendors'
// revision guides: AMD's Duron (model 3, A0) and Athlon (model 4, A1 and
// A2) report too little (erratum T13 of the Athlon and Duron revision guide).
struct L2SizeErratum {
    Vendor vendor;
    int32_t family;
    uint32_t model;
    uint32_t stepping;
    uint32_t sizeKiB;
};
constexpr L2SizeErratum l2SizeErrata[] = {
    {Vendor::amd, 6, 3, 0, 64},
    {Vendor::amd, 6, 4, 0, 256},
    {Vendor::amd, 6, 4, 1, 256},
};

// VIA's C3 of models 7 and 8 (Samuel 2, Ezra) put the L2 in 0x80000005's
// layout, size in bits 31-24 (VIA C3 datasheets; the kernel's centaur.c
// shifts it the same way).
bool l2InL1Layout(Vendor vendor, const ProcessorSignature& signature) {
    return vendor == Vendor::centaur && signature.family == 6 &&
           (signature.model == 7 || signature.model == 8);
}

Caches amdCaches(const RecordedProcessor& processor, Vendor vendor,
                 const ProcessorSignature& signature) {
    Caches caches;
    const CpuidLeaf* l1 = reportedLeaf(processor, amdL1CacheLeaf);
    if (l1 != nullptr) {
        for (const auto& [word, type] :
             {std::pair{l1->ecx, CacheType::data}, std::pair{l1->edx, CacheType::instruction}}) {
            if (std::optional<Cache> cache = amdL1Cache(word, type)) {
                caches.add(*cache);
            }
        }
    }
    const CpuidLeaf* l2l3 = reportedLeaf(processor, amdL2L3CacheLeaf);
    if (l2l3 == nullptr) {
        return caches;
    }
    std::optional<Cache> l2;
    if (l2InL1Layout(vendor, signature)) {
        l2 = amdL1Cache(l2l3->ecx, CacheType::unified);
        if (l2) {
            l2->level = 2;
        }
    } else {
        uint32_t sizeKiB = fieldOf(l2l3->ecx, 16, 16);
        for (const L2SizeErratum& erratum : l2SizeErrata) {
            if (erratum.vendor == vendor && erratum.family == signature.family &&
                erratum.model == signature.model && erratum.stepping == signature.stepping) {
                sizeKiB = erratum.sizeKiB;
            }
        }
        l2 = amdCodedCache(2, sizeKiB, l2l3->ecx);
    }
    if (l2) {
        caches.add(*l2);
    }
    constexpr uint32_t l3UnitKiB = 512;
    if (std::optional<Cache> l3 = amdCodedCache(3, fieldOf(l2l3->edx, 18, 14) * l3UnitKiB, l2l3->edx)) {
        caches.add(*l3);
    }
    return caches;
}

// Vendors that give 0x80000005 and 0x80000006 in AMD's layout (their
// processor manuals: AMD, Hygon, VIA/Centaur, Zhaoxin, Transmeta). Intel
// reserves 0x80000005 and describes its caches better in leaves 4 and 2.
bool usesAmdCacheLeaves(Vendor vendor) {
    return vendor == Vendor::amd || vendor == Vendor::hygon || vendor == Vendor::centaur ||
           vendor == Vendor::zhaoxin || vendor == Vendor::transmeta;
}

// AMD and Hygon reserve leaf 4: whatever a hypervisor puts there is not theirs.
bool implementsLeaf4(Vendor vendor) {
    return vendor != Vendor::amd && vendor != Vendor::hygon;
}

Caches cachesFromBestLeaf(const RecordedProcessor& processor, Vendor vendor,
                          const ProcessorSignature& signature) {
    Caches caches;
    if (implementsLeaf4(vendor)) {
        caches = deterministicCaches(processor, deterministicCacheLeaf);
    }
    if (caches.empty() &&
        bitSet(processor, amdFeatureLeaf, 0, Register::ecx, topologyExtensionsBit)) {
        caches = deterministicCaches(processor, amdCacheTopologyLeaf);
    }
    if (caches.empty() && usesAmdCacheLeaves(vendor)) {
        caches = amdCaches(processor, vendor, signature);
    }
    if (caches.empty()) {
        caches = descriptorCaches(processor, vendor, signature);
    }
    return caches;
}

}  // namespace

bool cacheComesBefore(const Cache& left, const Cache& right) {
    return left.level != right.level ? left.level < right.level
                                     : static_cast<int>(left.type) < static_cast<int>(right.type);
}

bool sameCache(const Cache& left, const Cache& right) {
    return left.level == right.level && left.type == right.type &&
           left.sizeKiB == right.sizeKiB && left.ways == right.ways &&
           left.lineBytes == right.lineBytes && left.sharedBy == right.sharedBy;
}

Caches decodeCaches(const RecordedProcessor& processor, Vendor vendor,
                    const ProcessorSignature& signature) {
    Caches caches = cachesFromBestLeaf(processor, vendor, signature);
    orderByCache(caches.begin(), caches.size(), [](const Cache& cache) -> const Cache& { return cache; });
    // A cache described twice (a descriptor repeated, a sub-leaf answered
    // again) is one cache.
    size_t kept = 0;
    for (size_t at = 0; at < caches.size(); ++at) {
        if (kept == 0 || !sameCache(caches[kept - 1], caches[at])) {
            caches[kept++] = caches[at];
        }
    }
    caches.truncate(kept);
    return caches;
}

}  // namespace tarvix::detail
