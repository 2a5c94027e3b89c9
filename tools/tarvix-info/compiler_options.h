// The GCC and Clang options that let a compiler use a feature.
#pragma once

#include <string>

namespace tarvix::info {

struct CompilerOption {
    const char* feature;  // the kernel's name, as --detail shows it
    const char* option;
};

// Every feature that has an option, with it.
const CompilerOption* compilerOptionsBegin();
const CompilerOption* compilerOptionsEnd();

// "-mavx2" for "avx2", "-msha" for "sha_ni"; null for a feature no option
// names (its instructions are not the compiler's to emit).
const char* compilerOption(const std::string& feature);

// "-march=x86-64-v3" for "x86-64-v3"; the baseline is "-march=x86-64".
std::string marchOption(const char* level);

}  // namespace tarvix::info
