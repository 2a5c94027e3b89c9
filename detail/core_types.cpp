#include "core_types.h"

#include "leaves.h"
#include "register_field.h"
#include "topology_leaves.h"

namespace tarvix::detail {

namespace {

using topology_leaves::amdExtendedTopologyLeaf;

constexpr uint32_t hybridInformationLeaf = 0x1A;

// Intel SDM vol. 2A, CPUID leaf 1AH: EAX 31-24 the core type, 23-0 the
// native model ID.
constexpr uint32_t intelAtomType = 0x20;
constexpr uint32_t intelCoreType = 0x40;

// AMD APM vol. 3, CPUID Fn8000_0026 sub-leaf 0: EAX bit 30 says the cores
// are not all alike, EBX 31-28 the core type (0 performance, 1 efficiency;
// the kernel's topology_amd.c reads the same bits).
constexpr unsigned amdHeterogeneousBit = 30;
constexpr uint32_t amdPerformanceType = 0;
constexpr uint32_t amdEfficiencyType = 1;

}  // namespace

CoreType coreTypeOf(const replay::RecordedProcessor& processor, Vendor vendor,
                    uint32_t& nativeModel) {
    nativeModel = 0;
    if (vendor == Vendor::intel) {
        const CpuidLeaf* hybrid = reportedLeaf(processor, hybridInformationLeaf);
        if (hybrid == nullptr) {
            return CoreType::unnamed;
        }
        nativeModel = fieldOf(hybrid->eax, 0, 24);
        switch (fieldOf(hybrid->eax, 24, 8)) {
            case intelAtomType:
                return CoreType::efficient;
            case intelCoreType:
                return CoreType::performance;
            default:
                return CoreType::unnamed;
        }
    }
    if (vendor == Vendor::amd) {
        const CpuidLeaf* topology = reportedLeaf(processor, amdExtendedTopologyLeaf);
        if (topology == nullptr || fieldOf(topology->eax, amdHeterogeneousBit, 1) == 0) {
            return CoreType::unnamed;
        }
        switch (fieldOf(topology->ebx, 28, 4)) {
            case amdPerformanceType:
                return CoreType::performance;
            case amdEfficiencyType:
                return CoreType::efficient;
            default:
                return CoreType::unnamed;
        }
    }
    return CoreType::unnamed;
}

const char* coreTypeName(CoreType type) {
    switch (type) {
        case CoreType::performance:
            return "performance";
        case CoreType::efficient:
            return "efficient";
        case CoreType::unnamed:
            break;
    }
    return nullptr;
}

size_t countCoreTypes(const CpuPlace* cpus, size_t count, const ApicLayout& layout,
                      CoreTypeCount (&types)[coreTypeKinds], uint32_t* scratch) {
    constexpr CoreType order[coreTypeKinds] = {CoreType::performance, CoreType::efficient,
                                               CoreType::unnamed};
    size_t filled = 0;
    for (const CoreType type : order) {
        CoreTypeCount counted{type, 0, 0, 0};
        size_t cores = 0;
        for (size_t at = 0; at < count; ++at) {
            if (!cpus[at].hasApicId || cpus[at].coreType != type) {
                continue;
            }
            if (counted.threads == 0) {
                counted.firstCpu = at;
            }
            ++counted.threads;
            scratch[cores++] = layout.coreShift >= 32 ? 0 : cpus[at].apicId >> layout.coreShift;
        }
        if (counted.threads == 0) {
            continue;
        }
        counted.cores = distinctOf(scratch, cores).values;
        types[filled++] = counted;
    }
    return filled;
}

}  // namespace tarvix::detail
