// What the operating system enables in XCR0.
#pragma once

#include <stdint.h>

namespace tarvix::detail {

// Known only for a live reading (a dump records CPUID alone, so its OSXSAVE
// bit stands for the state).
struct RegisterState {
    bool known = false;
    uint64_t xcr0 = 0;
};

}  // namespace tarvix::detail
