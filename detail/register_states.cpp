#include "register_states.h"

#include <string.h>

namespace tarvix::detail {

namespace {

struct NeededStates {
    const char* name;
    bool prefix;       // every name that begins so
    uint64_t states;
};

// Each instruction set's chapter of the Intel SDM (vol. 1: 14.3 for AVX and
// its VEX-encoded kin, 15.2 for AVX-512, 17.5 for MPX), Intel's AMX and APX
// specifications, and AMD's APM vol. 4 for XOP and FMA4. Protection keys
// need CR4.PKE, which "ospke" reports, not a state. The first row whose name
// matches counts.
constexpr NeededStates table[] = {
    {"avx512", true, sseState | avxState | avx512States},
    {"avx10", true, sseState | avxState | avx512States},
    {"avx", true, sseState | avxState},
    {"fma", false, sseState | avxState},
    {"fma4", false, sseState | avxState},
    {"f16c", false, sseState | avxState},
    {"xop", false, sseState | avxState},
    {"vaes", false, sseState | avxState},
    {"vpclmulqdq", false, sseState | avxState},
    {"sha512", false, sseState | avxState},
    {"sm3", false, sseState | avxState},
    {"sm4", false, sseState | avxState},
    {"amx_", true, tileStates},
    {"apx", true, apxState},
    {"mpx", false, boundRegisterStates},
};

}  // namespace

uint64_t statesNeeded(const char* feature) {
    for (const NeededStates& row : table) {
        const size_t length = strlen(row.name);
        if (row.prefix ? strncmp(feature, row.name, length) == 0 : strcmp(feature, row.name) == 0) {
            return row.states;
        }
    }
    return 0;
}

bool statesEnabled(uint64_t states, const RegisterState& state, bool osxsave) {
    if (states == 0) {
        return true;
    }
    // XCR0 is read only where OSXSAVE lets XGETBV run.
    return state.known ? (state.xcr0 & states) == states : osxsave;
}

}  // namespace tarvix::detail
