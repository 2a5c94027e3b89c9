// Recorded processors written out in a test: the vendor's leaf 0, the range
// limits the given leaves need, and the answers themselves.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "recorded_processor.h"

namespace tarvix::detail {
using platform::CpuidLeaf;
}  // namespace tarvix::detail

namespace tarvix::detail::testing {

struct Answer {
    uint32_t leaf;
    uint32_t subLeaf;
    uint32_t eax, ebx, ecx, edx;
};

// Leaf 0 names the vendor and the highest standard leaf given (at least 1),
// 0x80000000 the highest extended one when any is given. An answer for leaf
// 0 or 0x80000000 itself replaces the made-up one.
std::unique_ptr<replay::RecordedProcessor> recorded(const char* vendor,
                                                    const std::vector<Answer>& answers);

}  // namespace tarvix::detail::testing
