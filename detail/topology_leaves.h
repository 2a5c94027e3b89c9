// The leaves and bits the topology decoders read (Intel SDM vol. 2A and AMD
// APM vol. 3, CPUID), in one place for the package's counts and the APIC IDs.
#pragma once

#include <stdint.h>

namespace tarvix::detail::topology_leaves {

constexpr uint32_t featureLeaf = 0x1;
constexpr uint32_t deterministicCacheLeaf = 0x4;
constexpr uint32_t extendedTopologyLeaf = 0xB;
constexpr uint32_t extendedTopologyV2Leaf = 0x1F;
constexpr uint32_t amdFeatureLeaf = 0x80000001u;
constexpr uint32_t amdSizesLeaf = 0x80000008u;
constexpr uint32_t amdProcessorTopologyLeaf = 0x8000001Eu;
constexpr uint32_t amdExtendedTopologyLeaf = 0x80000026u;
// AMD's 0x80000026 level types (ECX 15-8; AMD APM vol. 3, "Extended CPU
// Topology"): the complex (CCX) is the cores that share an L3.
enum AmdTopologyLevel : uint32_t {
    amdInvalidLevel = 0,
    amdCoreLevel = 1,
    amdComplexLevel = 2,
    amdDieLevel = 3,
    amdSocketLevel = 4,
};
constexpr unsigned hyperThreadingBit = 28;      // leaf 1 EDX
constexpr unsigned topologyExtensionsBit = 22;  // 0x80000001 ECX

// More levels than leaves 0xB and 0x1F define (SMT, core, module, tile,
// die, die group): a leaf that never reaches the invalid level ends there.
constexpr uint32_t maxTopologySubLeaves = 32;

// AMD family 17h on count the threads of a core in 0x8000001E EBX 15-8.
constexpr int32_t firstAmdFamilyWithThreads = 0x17;

}  // namespace tarvix::detail::topology_leaves
