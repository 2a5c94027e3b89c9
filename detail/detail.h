// The detail decoder: everything a processor's leaves say beyond the
// library's record and list (every documented feature flag, the x86-64
// level, hypervisors, caches, topology, microarchitecture). Pure functions
// over a recorded processor; a leaf the recording lacks is absent, never
// zeros taken as the processor's answer. Tools only: the library never links it.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "recorded_processor.h"

namespace tarvix::detail {

using replay::RecordedProcessor;

// What the operating system enables in XCR0, known only for a live reading
// (a dump records CPUID alone, so its OSXSAVE bit stands for the state).
struct RegisterState {
    bool known = false;
    uint64_t xcr0 = 0;
};

// The x86-64 psABI's micro-architecture levels; none without long mode.
enum class Level { none, baseline, v2, v3, v4 };

struct Hypervisor {
    std::string signature;         // the twelve bytes of EBX, ECX, EDX, NULs dropped
    const char* name = nullptr;    // null for a signature nobody documents
    uint32_t baseLeaf = 0;         // 0x40000000, 0x40000100, ...
    uint32_t maxLeaf = 0;          // the base leaf's EAX
};

enum class CacheType { data, instruction, unified };

struct Cache {
    uint32_t level = 0;            // 1 to 4
    CacheType type = CacheType::unified;
    uint32_t sizeKiB = 0;
    uint32_t ways = 0;             // 0: fully associative
    uint32_t lineBytes = 0;
    std::optional<uint32_t> sharedBy;  // logical processors sharing it, where the leaf says
};

// The package the recording ran on, as the processor reports it.
struct Topology {
    uint32_t threadsPerCore = 1;
    uint32_t coresPerPackage = 1;
    uint32_t logicalPerPackage = 1;
};

struct Detail {
    std::vector<std::string> features;  // by leaf, register, bit
    Level level = Level::none;
    std::vector<Hypervisor> hypervisors;
    std::vector<Cache> caches;          // by level, data before instruction
    Topology topology;
    const char* microarchitecture = nullptr;  // null when unknown
};

Detail decodeDetail(const RecordedProcessor& processor, const RegisterState& state);

}  // namespace tarvix::detail
