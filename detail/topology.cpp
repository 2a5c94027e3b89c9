#include "topology.h"

#include <optional>

#include "leaves.h"
#include "register_field.h"
#include "topology_leaves.h"

namespace tarvix::detail {

namespace {

using namespace topology_leaves;

Topology topologyOf(uint32_t threadsPerCore, uint32_t logicalPerPackage) {
    Topology topology;
    topology.threadsPerCore = threadsPerCore;
    topology.logicalPerPackage = logicalPerPackage;
    topology.coresPerPackage = logicalPerPackage / threadsPerCore;
    return topology;
}

// Leaves 0xB and 0x1F (Intel SDM vol. 2A, CPUID): one sub-leaf per level, up
// to the first of invalid type; EBX 15-0 counts the logical processors at
// and below the level. The SMT level's count is the threads of a core, the
// outermost level's the logical processors of the package. A leaf that
// names no level above SMT (a dump with sub-leaf 0 only) says nothing of
// the package.
std::optional<Topology> extendedTopology(const RecordedProcessor& processor, uint32_t leaf) {
    constexpr uint32_t invalidLevel = 0;
    constexpr uint32_t smtLevel = 1;
    uint32_t threadsPerCore = 1;
    uint32_t logicalPerPackage = 0;
    bool aboveSmt = false;
    for (uint32_t subLeaf = 0; subLeaf < maxTopologySubLeaves; ++subLeaf) {
        const CpuidLeaf* answer = reportedLeaf(processor, leaf, subLeaf);
        if (answer == nullptr) {
            break;
        }
        const uint32_t levelType = fieldOf(answer->ecx, 8, 8);
        const uint32_t logical = fieldOf(answer->ebx, 0, 16);
        if (levelType == invalidLevel || logical < logicalPerPackage || logical == 0) {
            break;
        }
        if (levelType == smtLevel) {
            threadsPerCore = logical;
        } else {
            aboveSmt = true;
        }
        logicalPerPackage = logical;
    }
    if (!aboveSmt || logicalPerPackage < threadsPerCore) {
        return std::nullopt;
    }
    return topologyOf(threadsPerCore, logicalPerPackage);
}

// AMD and Hygon (AMD APM vol. 3, CPUID Fn8000_0008 and Fn8000_001E):
// 0x80000008 ECX 7-0 is the logical processors of the package less one
// (ECX 15-12, when not 0, the bits of the APIC ID that number them: a count
// that does not fit is no count). With topology extensions from family 17h
// on, 0x8000001E EBX 15-8 is the threads of a core less one; on family 15h
// the same bits count the cores of a compute unit, and each of those cores
// is one thread, as on every earlier family.
std::optional<Topology> amdTopology(const RecordedProcessor& processor,
                                    const ProcessorSignature& signature) {
    const CpuidLeaf* sizes = reportedLeaf(processor, amdSizesLeaf);
    if (sizes == nullptr) {
        return std::nullopt;
    }
    const uint32_t logicalPerPackage = fieldOf(sizes->ecx, 0, 8) + 1;
    const uint32_t apicIdBits = fieldOf(sizes->ecx, 12, 4);
    if (apicIdBits != 0 && logicalPerPackage > (1u << apicIdBits)) {
        return std::nullopt;
    }
    uint32_t threadsPerCore = 1;
    const CpuidLeaf* ids = reportedLeaf(processor, amdProcessorTopologyLeaf);
    if (ids != nullptr && signature.family >= firstAmdFamilyWithThreads &&
        bitSet(processor, amdFeatureLeaf, 0, Register::ecx, topologyExtensionsBit)) {
        threadsPerCore = fieldOf(ids->ebx, 8, 8) + 1;
    }
    if (logicalPerPackage % threadsPerCore != 0) {
        return std::nullopt;
    }
    return topologyOf(threadsPerCore, logicalPerPackage);
}

// Before those leaves (Intel SDM vol. 2A, CPUID leaves 01H and 04H): with
// the HTT bit, leaf 1 EBX 23-16 addresses the logical processors of the
// package, and leaf 4 EAX 31-26 plus one its cores.
std::optional<Topology> legacyTopology(const RecordedProcessor& processor) {
    const CpuidLeaf* features = reportedLeaf(processor, featureLeaf);
    if (features == nullptr || fieldOf(features->edx, hyperThreadingBit, 1) == 0) {
        return std::nullopt;
    }
    const uint32_t logicalPerPackage = fieldOf(features->ebx, 16, 8);
    if (logicalPerPackage == 0) {
        return std::nullopt;
    }
    uint32_t cores = 1;
    const CpuidLeaf* caches = reportedLeaf(processor, deterministicCacheLeaf);
    if (caches != nullptr && fieldOf(caches->eax, 0, 5) != 0) {
        cores = fieldOf(caches->eax, 26, 6) + 1;
    }
    if (cores > logicalPerPackage || logicalPerPackage % cores != 0) {
        return std::nullopt;
    }
    return topologyOf(logicalPerPackage / cores, logicalPerPackage);
}

// AMD's Fn8000_0026 (AMD APM vol. 3, "Extended CPU Topology"): EBX 15-0 of
// a level counts the logical processors of this CPU's domain of it, ECX
// 15-8 the level's type; EAX bit 31 says the domains of the level do not
// all count alike, when one CPU's count says nothing of the others'
// (Strix Point's complexes of 4 and 8 cores).
uint32_t amdComplexesPerPackage(const RecordedProcessor& processor) {
    constexpr unsigned asymmetricBit = 31;
    uint32_t complexLogical = 0;
    for (uint32_t subLeaf = 0; subLeaf < maxTopologySubLeaves; ++subLeaf) {
        const CpuidLeaf* answer = reportedLeaf(processor, amdExtendedTopologyLeaf, subLeaf);
        if (answer == nullptr || fieldOf(answer->ecx, 8, 8) == amdInvalidLevel) {
            break;
        }
        const uint32_t logical = fieldOf(answer->ebx, 0, 16);
        switch (fieldOf(answer->ecx, 8, 8)) {
            case amdComplexLevel:
                complexLogical = fieldOf(answer->eax, asymmetricBit, 1) == 0 ? logical : 0;
                break;
            case amdSocketLevel:
                return complexLogical != 0 && logical % complexLogical == 0
                           ? logical / complexLogical
                           : 0;
            default:
                break;
        }
    }
    return 0;
}

}  // namespace

Topology decodeTopology(const RecordedProcessor& processor, Vendor vendor,
                        const ProcessorSignature& signature) {
    if (vendor == Vendor::amd || vendor == Vendor::hygon) {
        if (std::optional<Topology> topology = amdTopology(processor, signature)) {
            topology->complexesPerPackage = amdComplexesPerPackage(processor);
            return *topology;
        }
    }
    for (uint32_t leaf : {extendedTopologyV2Leaf, extendedTopologyLeaf}) {
        if (std::optional<Topology> topology = extendedTopology(processor, leaf)) {
            return *topology;
        }
    }
    if (std::optional<Topology> topology = legacyTopology(processor)) {
        return *topology;
    }
    return Topology{};
}

}  // namespace tarvix::detail
