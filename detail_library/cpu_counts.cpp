#include "cpu_counts.h"

#include <string.h>

#include "cpu_place.h"
#include "library_detail.h"
#include "microarchitecture.h"

namespace tarvix::detail_library {

namespace {

using detail::CoreType;

constexpr size_t firstTopologySize = offsetof(tarvix_topology, logical_per_package) + sizeof(uint32_t);
constexpr size_t firstCoreTypeSize = offsetof(tarvix_core_type, threads) + sizeof(uint32_t);
constexpr size_t firstCacheSize = offsetof(tarvix_cache, shared_by) + sizeof(uint32_t);

uint32_t cacheTypeOf(detail::CacheType type) {
    switch (type) {
        case detail::CacheType::data:
            return TARVIX_CACHE_DATA;
        case detail::CacheType::instruction:
            return TARVIX_CACHE_INSTRUCTION;
        case detail::CacheType::unified:
            break;
    }
    return TARVIX_CACHE_UNIFIED;
}

uint32_t coreTypeNumber(CoreType type) {
    switch (type) {
        case CoreType::performance:
            return TARVIX_CORE_PERFORMANCE;
        case CoreType::efficient:
            return TARVIX_CORE_EFFICIENT;
        case CoreType::unnamed:
            break;
    }
    return TARVIX_CORE_UNNAMED;
}

const CpuCounts& countsOf(const tarvix_detail* d) {
    const Answer* answer = answerOf(d);
    return answer->loaded ? answer->counts : thisMachineCounts();
}

// A cache as the C API gives it.
int cacheOut(const CacheCounted& found, tarvix_cache* out) {
    tarvix_cache cache{};
    cache.size = sizeof cache;
    cache.level = found.cache.level;
    cache.type = cacheTypeOf(found.cache.type);
    cache.size_kib = found.cache.sizeKiB;
    cache.ways = found.cache.ways;
    cache.line_bytes = found.cache.lineBytes;
    cache.shared_by = found.cache.sharedBy;
    cache.instances = found.spread.instances;
    cache.cpus_per_instance = found.spread.mostCpus;
    return copySized(out, &cache, sizeof cache, firstCacheSize);
}

}  // namespace

PlacedCpu placedCpuOf(const replay::RecordedProcessor& processor) {
    PlacedCpu cpu{};
    const detail::Vendor vendor = detail::vendorOf(processor);
    const ProcessorSignature signature = detail::signatureOf(processor);
    cpu.place = detail::placeOf(processor, vendor, signature, cpu.layout);
    detail::vendorText(processor, cpu.vendor);
    cpu.microarchitecture = detail::decodeMicroarchitecture(processor, vendor, signature);
    cpu.caches = detail::decodeCaches(processor, vendor, signature);
    return cpu;
}

bool CpuTally::isCounted(const PlacedCpu& cpu) const {
    if (!cpu.place.hasApicId || placed_ == TallyRoom::mostCpus ||
        (hasLayout_ && !detail::sameLayout(layout_, cpu.layout))) {
        return false;
    }
    for (size_t at = 0; at < placed_; ++at) {
        if (room_.places[at].apicId == cpu.place.apicId) {
            return false;
        }
    }
    return true;
}

uint32_t CpuTally::takeCaches(const detail::Caches& caches, detail::CoreType type) {
    uint32_t used = 0;
    for (const detail::Cache& cache : caches) {
        size_t index = 0;
        while (index < caches_.size() && !detail::sameCache(caches_[index], cache)) {
            ++index;
        }
        if (index == caches_.size() && !caches_.add(cache)) {
            continue;
        }
        typesHaving_[index] |= 1u << static_cast<unsigned>(type);
        used |= cache.sharedBy != 0 ? 1u << index : 0;
    }
    return used;
}

void CpuTally::take(const PlacedCpu& cpu) {
    if (read_++ == 0) {
        memcpy(vendor_, cpu.vendor, sizeof vendor_);
        firstType_ = cpu.place.coreType;
    } else if (memcmp(vendor_, cpu.vendor, sizeof vendor_) != 0) {
        return;
    }
    const uint32_t cachesUsed = takeCaches(cpu.caches, cpu.place.coreType);
    if (!isCounted(cpu)) {
        return;
    }
    if (!hasLayout_) {
        layout_ = cpu.layout;
        hasLayout_ = true;
    }
    const size_t kind = static_cast<size_t>(cpu.place.coreType);
    if (!typeSeen_[kind]) {
        typeSeen_[kind] = true;
        microarchitectures_[kind] = cpu.microarchitecture;
    }
    room_.cachesUsed[placed_] = cachesUsed;
    room_.places[placed_++] = cpu.place;
}

detail::CacheSpread CpuTally::spreadOver(size_t index, bool ofOneType, detail::CoreType type) {
    const uint32_t sharedBy = caches_[index].sharedBy;
    size_t uses = 0;
    size_t typeUses = 0;
    for (size_t at = 0; at < placed_; ++at) {
        if ((room_.cachesUsed[at] >> index) & 1u) {
            const uint64_t use = detail::cacheUse(static_cast<uint32_t>(index), room_.places[at].apicId, sharedBy);
            room_.uses[uses++] = use;
            if (ofOneType && room_.places[at].coreType == type) {
                room_.typeUses[typeUses++] = use;
            }
        }
    }
    detail::sortCacheUses(room_.uses, uses);
    if (!ofOneType) {
        return detail::spreadOf(static_cast<uint32_t>(index), room_.uses, uses, room_.uses, uses);
    }
    detail::sortCacheUses(room_.typeUses, typeUses);
    return detail::spreadOf(static_cast<uint32_t>(index), room_.uses, uses, room_.typeUses, typeUses);
}

void CpuTally::typeCaches(CoreTypeCounted& counted) {
    for (size_t index = 0; index < caches_.size(); ++index) {
        if ((typesHaving_[index] >> static_cast<unsigned>(counted.type)) & 1u) {
            counted.caches[counted.cacheCount++] =
                CacheCounted{caches_[index], spreadOver(index, true, counted.type)};
        }
    }
    detail::orderByCache(counted.caches, counted.cacheCount,
                         [](const CacheCounted& cache) -> const detail::Cache& { return cache.cache; });
}

CpuCounts CpuTally::counts(const detail::Detail& first) {
    CpuCounts counts{};
    counts.cpusRead = read_;
    counts.countedFromCpus = placed_ > 1;
    for (size_t index = 0; index < caches_.size(); ++index) {
        counts.caches[counts.cacheCount++] = CacheCounted{
            caches_[index], counts.countedFromCpus ? spreadOver(index, false, CoreType::unnamed) : detail::CacheSpread{}};
    }
    detail::orderByCache(counts.caches, counts.cacheCount,
                         [](const CacheCounted& counted) -> const detail::Cache& { return counted.cache; });
    if (!counts.countedFromCpus) {
        // The leaves count the package, not a named type's cores.
        CoreTypeCounted& only = counts.coreTypes[counts.coreTypeCount++];
        only.type = firstType_;
        only.microarchitecture = first.microarchitecture;
        if (firstType_ == CoreType::unnamed) {
            only.cores = first.topology.coresPerPackage;
            only.threads = first.topology.logicalPerPackage;
        }
        for (const detail::Cache& cache : first.caches) {
            only.caches[only.cacheCount++] = CacheCounted{cache, detail::CacheSpread{}};
        }
        return counts;
    }
    counts.counted = detail::countTopology(room_.places, placed_, layout_, room_.scratch);
    detail::CoreTypeCount types[detail::coreTypeKinds];
    counts.coreTypeCount = detail::countCoreTypes(room_.places, placed_, layout_, types, room_.scratch);
    for (size_t kind = 0; kind < counts.coreTypeCount; ++kind) {
        CoreTypeCounted& counted = counts.coreTypes[kind];
        counted.type = types[kind].type;
        counted.microarchitecture = microarchitectures_[static_cast<size_t>(types[kind].type)];
        counted.cores = types[kind].cores;
        counted.threads = types[kind].threads;
        typeCaches(counted);
    }
    return counts;
}

}  // namespace tarvix::detail_library

using namespace tarvix;
using namespace tarvix::detail_library;

extern "C" {

TARVIX_DETAIL_API int tarvix_detail_topology(const tarvix_detail* d, tarvix_topology* out) {
    if (d == nullptr) {
        return TARVIX_ERROR_ARGUMENT;
    }
    const detail::Topology& leaves = wholeAnswerOf(d)->decoded.topology;
    const CpuCounts& counts = countsOf(d);
    const detail::CountedTopology& counted = counts.counted;
    tarvix_topology topology{};
    topology.size = sizeof topology;
    topology.threads_per_core = counts.countedFromCpus ? counted.threadsPerCore : leaves.threadsPerCore;
    topology.cores_per_package = counts.countedFromCpus ? counted.coresPerPackage : leaves.coresPerPackage;
    topology.logical_per_package = counts.countedFromCpus ? counted.logicalPerPackage : leaves.logicalPerPackage;
    topology.counted_from_cpus = counts.countedFromCpus ? 1 : 0;
    topology.cpus_read = counts.cpusRead;
    topology.packages = counted.packages;
    topology.dies = counted.dies;
    topology.modules = counted.modules;
    topology.cores = counted.cores;
    topology.complexes = counted.complexes;
    topology.complexes_per_package =
        counts.countedFromCpus ? counted.complexesPerPackage : leaves.complexesPerPackage;
    return copySized(out, &topology, sizeof topology, firstTopologySize);
}

TARVIX_DETAIL_API int tarvix_detail_cache_count(const tarvix_detail* d) {
    return d != nullptr ? static_cast<int>(countsOf(d).cacheCount) : 0;
}

TARVIX_DETAIL_API int tarvix_detail_cache(const tarvix_detail* d, int index, tarvix_cache* out) {
    if (index < 0 || index >= tarvix_detail_cache_count(d)) {
        return TARVIX_ERROR_ARGUMENT;
    }
    return cacheOut(countsOf(d).caches[static_cast<size_t>(index)], out);
}

TARVIX_DETAIL_API int tarvix_detail_core_type_cache_count(const tarvix_detail* d, int type_index) {
    if (type_index < 0 || type_index >= tarvix_detail_core_type_count(d)) {
        return 0;
    }
    return static_cast<int>(countsOf(d).coreTypes[static_cast<size_t>(type_index)].cacheCount);
}

TARVIX_DETAIL_API int tarvix_detail_core_type_cache(const tarvix_detail* d, int type_index, int index,
                                                    tarvix_cache* out) {
    if (index < 0 || index >= tarvix_detail_core_type_cache_count(d, type_index)) {
        return TARVIX_ERROR_ARGUMENT;
    }
    return cacheOut(countsOf(d).coreTypes[static_cast<size_t>(type_index)].caches[static_cast<size_t>(index)], out);
}

TARVIX_DETAIL_API int tarvix_detail_core_type_count(const tarvix_detail* d) {
    return d != nullptr ? static_cast<int>(countsOf(d).coreTypeCount) : 0;
}

TARVIX_DETAIL_API int tarvix_detail_core_type(const tarvix_detail* d, int index, tarvix_core_type* out) {
    if (index < 0 || index >= tarvix_detail_core_type_count(d)) {
        return TARVIX_ERROR_ARGUMENT;
    }
    const CoreTypeCounted& found = countsOf(d).coreTypes[static_cast<size_t>(index)];
    tarvix_core_type type{};
    type.size = sizeof type;
    type.type = coreTypeNumber(found.type);
    type.microarchitecture = found.microarchitecture;
    type.cores = found.cores;
    type.threads = found.threads;
    return copySized(out, &type, sizeof type, firstCoreTypeSize);
}

}  // extern "C"
