// The -mtune value of GCC and Clang for each microarchitecture the detail
// decoder names.
#pragma once

#include <string>

#include "compiler.h"

namespace tarvix::info {

// "znver3" for "Zen 3" (its predecessor's value where this version does not
// know its own); null for a microarchitecture without one.
const char* tuneFor(const Compiler& compiler, const std::string& microarchitecture);

}  // namespace tarvix::info
