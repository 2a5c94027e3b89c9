// The detail decoder: everything a processor's leaves say beyond the
// library's record and list (every documented feature flag and which the
// operating system lets a program use, the x86-64 level, hypervisors,
// caches, topology, microarchitecture and codename, AVX10, AMX, the stated
// frequencies, SGX, CET). Pure functions
// over a recorded processor; a leaf the recording lacks is absent, never
// zeros taken as the processor's answer. Tools only: the library never links it.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "amx.h"
#include "avx10.h"
#include "cet.h"
#include "frequencies.h"
#include "recorded_processor.h"
#include "sgx.h"

namespace tarvix::detail {

using replay::RecordedProcessor;

// What the operating system enables in XCR0, known only for a live reading
// (a dump records CPUID alone, so its OSXSAVE bit stands for the state).
struct RegisterState {
    bool known = false;
    uint64_t xcr0 = 0;
    // Linux's permissions for the states a process must ask for (AMX's tile
    // data): those it has (ARCH_GET_XCOMP_PERM) and those it may ask for
    // (ARCH_GET_XCOMP_SUPP), where the kernel answers; never asked for here.
    bool permissionsKnown = false;
    uint64_t permitted = 0;
    uint64_t requestable = 0;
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
    // By leaf, register, bit; then the AVX10 versions and the AMX data types
    // that leaf 0x24's version and leaf 0x1E's sub-leaf 1 imply.
    std::vector<std::string> features;
    // The features present whose registers the operating system does not
    // enable: not usable, whatever their CPUID bits say.
    std::vector<std::string> osDisabled;
    bool osxsave = false;
    RegisterState state;                // as the reading found it
    Level level = Level::none;
    std::vector<Hypervisor> hypervisors;
    std::vector<Cache> caches;          // by level, data before instruction
    Topology topology;
    const char* microarchitecture = nullptr;  // null when unknown
    const char* codename = nullptr;           // null when unknown
    Avx10 avx10;
    Amx amx;
    Frequencies frequencies;
    Sgx sgx;
    Cet cet;
};

Detail decodeDetail(const RecordedProcessor& processor, const RegisterState& state);

}  // namespace tarvix::detail
