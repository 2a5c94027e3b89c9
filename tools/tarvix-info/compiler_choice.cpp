#include "compiler_choice.h"

#include "compiler_options.h"
#include "compiler_versions.h"
#include "march_table.h"
#include "tune_table.h"

namespace tarvix::info {

namespace {

using features::Feature;
using features::FeatureSet;
using features::Level;

// Whether every processor has what the -march turns on, and the -march
// keeps every option the level turns on (every product -march is x86-64
// and more: the levels above it count).
bool fits(const FeatureSet& march, Level level, const FeatureSet& common) {
    if (!common.contains(march)) {
        return false;
    }
    for (const Level above : {Level::v2, Level::v3, Level::v4}) {
        if (static_cast<int>(above) > static_cast<int>(level)) {
            break;
        }
        for (const Feature feature : features::levelFeatures(above)) {
            if (compilerOption(feature) != nullptr && !march.has(feature)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

CompilerChoice chooseFor(const Compiler& compiler, Level level, const FeatureSet& common,
                         const FeatureSet& beyondLevel, const std::string& microarchitecture) {
    // The most specific: the fitting -march that turns on the most.
    const std::vector<ProductMarch> marches = productMarches(compiler);
    const ProductMarch* chosen = nullptr;
    for (const ProductMarch& march : marches) {
        if (fits(march.features, level, common) &&
            (chosen == nullptr || march.features.count() > chosen->features.count())) {
            chosen = &march;
        }
    }
    CompilerChoice choice;
    choice.march = marchOption(chosen != nullptr ? chosen->name : features::levelName(level));
    if (chosen != nullptr) {
        choice.marchAdds = beyondLevel;
        choice.marchAdds.intersect(chosen->features);
    }
    if (const char* tune = tuneFor(compiler, microarchitecture)) {
        choice.mtune = std::string("-mtune=") + tune;
    }
    for (const Feature feature : beyondLevel) {
        const char* option = compilerOption(feature);
        if (option == nullptr || choice.marchAdds.has(feature)) {
            continue;
        }
        if (acceptsOption(compiler, feature)) {
            choice.options.emplace_back(option);
        } else {
            choice.withoutOption.add(feature);
        }
    }
    return choice;
}

}  // namespace tarvix::info
