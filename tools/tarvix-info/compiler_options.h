// The GCC and Clang options that let a compiler use a feature.
#pragma once

#include <string>

#include "catalogue.h"

namespace tarvix::info {

// "-mavx2" for avx2, "-msha" for sha_ni; null for a feature no option names
// (its instructions are not the compiler's to emit).
inline const char* compilerOption(features::Feature feature) {
    return features::entryOf(feature).option;
}

// "-march=x86-64-v3" for "x86-64-v3"; the baseline is "-march=x86-64".
inline std::string marchOption(const char* level) {
    return std::string("-march=") + level;
}

}  // namespace tarvix::info
