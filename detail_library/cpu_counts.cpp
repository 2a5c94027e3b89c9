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

}  // namespace

PlacedCpu placedCpuOf(const replay::RecordedProcessor& processor) {
    PlacedCpu cpu{};
    const detail::Vendor vendor = detail::vendorOf(processor);
    const ProcessorSignature signature = detail::signatureOf(processor);
    cpu.place = detail::placeOf(processor, vendor, signature, cpu.layout);
    detail::vendorText(processor, cpu.vendor);
    cpu.microarchitecture = detail::decodeMicroarchitecture(processor, vendor, signature);
    return cpu;
}

bool CpuTally::repeats(uint32_t apicId) const {
    for (size_t at = 0; at < placed_; ++at) {
        if (places_[at].apicId == apicId) {
            return true;
        }
    }
    return false;
}

void CpuTally::take(const PlacedCpu& cpu) {
    if (read_++ == 0) {
        memcpy(vendor_, cpu.vendor, sizeof vendor_);
        firstType_ = cpu.place.coreType;
    } else if (memcmp(vendor_, cpu.vendor, sizeof vendor_) != 0) {
        return;
    }
    if (!cpu.place.hasApicId || placed_ == capacity_ || (hasLayout_ && !detail::sameLayout(layout_, cpu.layout)) ||
        repeats(cpu.place.apicId)) {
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
    places_[placed_++] = cpu.place;
}

CpuCounts CpuTally::counts(const detail::Detail& first, uint32_t* scratch) const {
    CpuCounts counts{};
    counts.cpusRead = read_;
    counts.countedFromCpus = placed_ > 1;
    if (!counts.countedFromCpus) {
        // The leaves count the package, not a named type's cores.
        CoreTypeCounted& only = counts.coreTypes[counts.coreTypeCount++];
        only.type = firstType_;
        only.microarchitecture = first.microarchitecture;
        if (firstType_ == CoreType::unnamed) {
            only.cores = first.topology.coresPerPackage;
            only.threads = first.topology.logicalPerPackage;
        }
        return counts;
    }
    counts.counted = detail::countTopology(places_, placed_, layout_, scratch);
    detail::CoreTypeCount types[detail::coreTypeKinds];
    counts.coreTypeCount = detail::countCoreTypes(places_, placed_, layout_, types, scratch);
    for (size_t kind = 0; kind < counts.coreTypeCount; ++kind) {
        counts.coreTypes[kind] = CoreTypeCounted{
            types[kind].type, microarchitectures_[static_cast<size_t>(types[kind].type)],
            types[kind].cores, types[kind].threads};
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
    const detail::Topology& leaves = answerOf(d)->decoded.topology;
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
    return copySized(out, &topology, sizeof topology, firstTopologySize);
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
