// What --baseline and --diff need of each processor: its detail, and the
// library's record where a comparison shows it.
#pragma once

#include <string>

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

}  // namespace tarvix::info
