// What the operating system enables in XCR0, and so which of a processor's
// features a program may use: an instruction whose registers the OS does not
// enable faults however its CPUID bit reads.
#pragma once

#include <stdint.h>

#include "catalogue.h"

namespace tarvix::detail {

// Known only for a live reading (a dump records CPUID alone, so its OSXSAVE
// bit stands for the state).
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

// Whether the operating system enables every one of states: by XCR0 where
// it is known (read only where OSXSAVE lets XGETBV run); otherwise, from a
// dump, by the OSXSAVE bit alone, the only trace of it a recording keeps.
constexpr bool statesEnabled(uint64_t states, const RegisterState& state, bool osxsave) {
    return states == 0 || (state.known ? (state.xcr0 & states) == states : osxsave);
}

// The features of the set whose states the operating system does not enable.
features::FeatureSet disabledByTheSystem(const features::FeatureSet& present,
                                         const RegisterState& state);

}  // namespace tarvix::detail
