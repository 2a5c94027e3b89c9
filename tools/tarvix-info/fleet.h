// What --baseline and --diff need of each processor: its detail, and the
// library's record where a comparison shows it.
#pragma once

#include <string>
#include <vector>

#include "detail.h"
#include "processors.h"

namespace tarvix::info {

struct ProcessorFacts {
    std::string source;
    std::string vendor;
    detail::Detail detail;
};

// A processor's facts, its features those that every CPU read has. Long
// mode implies SYSCALL, which Intel processors report only to 64-bit code: a
// dump taken by a 32-bit program lacks the bit, and that is no difference
// between processors.
ProcessorFacts factsOf(const Processor& processor);

// Whether the sorted features hold the name.
bool holds(const std::vector<std::string>& sortedFeatures, const std::string& name);

}  // namespace tarvix::info
