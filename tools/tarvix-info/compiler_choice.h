// What --baseline tells a compiler for features every processor has: the
// -march (a product's where the compiler's own definition of it fits every
// processor, else the level's), the -m options beyond it, a -mtune.
#pragma once

#include <string>
#include <vector>

#include "catalogue.h"
#include "compiler.h"

namespace tarvix::info {

struct CompilerChoice {
    std::string march;                   // "-march=znver3", "-march=x86-64-v3"
    features::FeatureSet marchAdds;      // a product -march's features beyond the level
    std::string mtune;                   // "-mtune=znver3"; empty when none
    std::vector<std::string> options;    // "-msha", ... for features beyond the -march
    features::FeatureSet withoutOption;  // features beyond it this version has no option for
};

// For a set whose level is `level` (not none): `common`, every feature all
// of them have; `beyondLevel`, those of them the level does not list; the
// microarchitecture most of them have (empty when none is known).
CompilerChoice chooseFor(const Compiler& compiler, features::Level level,
                         const features::FeatureSet& common,
                         const features::FeatureSet& beyondLevel,
                         const std::string& microarchitecture);

}  // namespace tarvix::info
