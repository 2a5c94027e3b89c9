// Which versions of GCC and of Clang accept the option of each feature.
#pragma once

#include <string>

#include "compiler.h"

namespace tarvix::info {

struct OptionVersions {
    const char* feature;  // the kernel's name, as compiler_options.cpp keys its option
    VersionRange gcc;
    VersionRange clang;
};

const OptionVersions* optionVersionsBegin();
const OptionVersions* optionVersionsEnd();

// Whether this compiler version accepts the feature's option; false for a
// feature without an option.
bool acceptsOption(const Compiler& compiler, const std::string& feature);

}  // namespace tarvix::info
