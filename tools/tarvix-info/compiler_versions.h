// Which versions of GCC and of Clang accept the option of each feature.
#pragma once

#include "catalogue.h"
#include "compiler.h"

namespace tarvix::info {

struct OptionVersions {
    features::Feature feature;  // the catalogue spells its option
    VersionRange gcc;
    VersionRange clang;
};

const OptionVersions* optionVersionsBegin();
const OptionVersions* optionVersionsEnd();

// Whether this compiler version accepts the feature's option; false for a
// feature without an option.
bool acceptsOption(const Compiler& compiler, features::Feature feature);

}  // namespace tarvix::info
