// Which register states the operating system enables, and so which of a
// processor's features a program may use: an instruction whose registers the
// OS does not enable in XCR0 faults however the CPUID bit reads.
#pragma once

#include <stdint.h>

#include "detail.h"

namespace tarvix::detail {

// The state components of XCR0 (Intel SDM vol. 1, 13.1).
constexpr uint64_t sseState = uint64_t{1} << 1;
constexpr uint64_t avxState = uint64_t{1} << 2;
constexpr uint64_t boundRegisterStates = (uint64_t{1} << 3) | (uint64_t{1} << 4);
constexpr uint64_t avx512States = (uint64_t{1} << 5) | (uint64_t{1} << 6) | (uint64_t{1} << 7);
constexpr uint64_t tileStates = (uint64_t{1} << 17) | (uint64_t{1} << 18);
constexpr uint64_t tileDataState = uint64_t{1} << 18;
constexpr uint64_t apxState = uint64_t{1} << 19;

// The XCR0 states the feature's instructions need (its kernel name, as
// decodeFeatures gives it); 0 for a feature that needs none.
uint64_t statesNeeded(const char* feature);

// Whether the operating system enables every one of states: by XCR0 where
// it is known; otherwise (a dump) by OSXSAVE alone, the only trace of it a
// recording keeps.
bool statesEnabled(uint64_t states, const RegisterState& state, bool osxsave);

}  // namespace tarvix::detail
