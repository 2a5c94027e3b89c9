// The hypervisor signatures at 0x40000000, 0x40000100, ...
#pragma once

#include <vector>

#include "detail.h"

namespace tarvix::detail {

// Empty unless leaf 1 ECX bit 31 says a hypervisor runs the processor.
std::vector<Hypervisor> decodeHypervisors(const RecordedProcessor& processor);

}  // namespace tarvix::detail
