// The leaves a probe asks for, in the order it asks for them when a processor
// has them all. The tests check a probe against this list, and the fuzzer and
// the benchmark take it from here.
#pragma once

#include <stdint.h>

namespace tarvix::testing {

constexpr uint32_t probedLeaves[] = {0,           0x80000000u, 0x80000001u, 0x80000002u,
                                     0x80000003u, 0x80000004u, 1};

}  // namespace tarvix::testing
