// The hypervisor signatures at 0x40000000, 0x40000100, ...
#pragma once

#include <stdint.h>

#include "bounded_list.h"
#include "recorded_processor.h"

namespace tarvix::detail {

struct Hypervisor {
    char signature[13];            // the twelve bytes of EBX, ECX, EDX, NULs dropped
    const char* name;              // null for a signature nobody documents
    uint32_t baseLeaf;             // 0x40000000, 0x40000100, ...
    uint32_t maxLeaf;              // the base leaf's EAX
};

// More than any nesting of hypervisors offers; a chain of signatures that
// goes on ends here.
constexpr size_t maxHypervisors = 16;
using Hypervisors = BoundedList<Hypervisor, maxHypervisors>;

// Empty unless leaf 1 ECX bit 31 says a hypervisor runs the processor.
Hypervisors decodeHypervisors(const replay::RecordedProcessor& processor);

}  // namespace tarvix::detail
