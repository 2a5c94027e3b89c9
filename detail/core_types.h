// The kinds of core of a hybrid processor, and how many cores and threads
// of each the CPUs read hold.
#pragma once

#include "apic_topology.h"
#include "cpu_places.h"
#include "leaves.h"
#include "recorded_processor.h"

namespace tarvix::detail {

// The type this CPU's leaves name (Intel leaf 0x1A, AMD 0x80000026), and
// Intel's native model ID; unnamed when they name none.
CoreType coreTypeOf(const replay::RecordedProcessor& processor, Vendor vendor,
                    uint32_t& nativeModel);

// "performance", "efficient", or null for unnamed.
const char* coreTypeName(CoreType type);

struct CoreTypeCount {
    CoreType type;
    uint32_t cores;
    uint32_t threads;
    // The first CPU of the type, by its place among those counted.
    size_t firstCpu;
};
constexpr size_t coreTypeKinds = 3;

// The types the CPUs with an APIC ID hold, performance first, then
// efficient, then unnamed; how many were filled. scratch holds count values.
size_t countCoreTypes(const CpuPlace* cpus, size_t count, const ApicLayout& layout,
                      CoreTypeCount (&types)[coreTypeKinds], uint32_t* scratch);

}  // namespace tarvix::detail
