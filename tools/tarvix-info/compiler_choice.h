// What --baseline tells a compiler for features every processor has: the
// -march (a product's where the compiler's own definition of it fits every
// processor, else the level's), the -m options beyond it, a -mtune.
#pragma once

#include <string>
#include <vector>

#include "compiler.h"
#include "detail.h"

namespace tarvix::info {

struct CompilerChoice {
    std::string march;                      // "-march=znver3", "-march=x86-64-v3"
    std::vector<std::string> marchAdds;     // a product -march's features beyond the level
    std::string mtune;                      // "-mtune=znver3"; empty when none
    std::vector<std::string> options;       // "-msha", ... for features beyond the -march
    std::vector<std::string> withoutOption; // features beyond it this version has no option for
};

// For a set whose level is `level` (not none): `everyoneHas` sorted, every
// feature all of them have; `beyondLevel` those of them the level does not
// imply, in the order to print; the microarchitecture most of them have
// (empty when none is known).
CompilerChoice chooseFor(const Compiler& compiler, detail::Level level,
                         const std::vector<std::string>& everyoneHas,
                         const std::vector<std::string>& beyondLevel,
                         const std::string& microarchitecture);

}  // namespace tarvix::info
