#include "compiler_choice.h"

#include <algorithm>

#include "compiler_options.h"
#include "compiler_versions.h"
#include "fleet.h"
#include "level.h"
#include "march_table.h"
#include "tune_table.h"

namespace tarvix::info {

namespace {

bool names(const std::vector<const char*>& features, const std::string& name) {
    return std::find(features.begin(), features.end(), name) != features.end();
}

// Whether every processor has what the -march turns on, and the -march
// keeps every option the level turns on.
bool fits(const ProductMarch& march, detail::Level level, const std::vector<std::string>& everyoneHas) {
    for (const char* feature : march.features) {
        if (!holds(everyoneHas, feature)) {
            return false;
        }
    }
    // Every product -march is x86-64 and more: the levels above it count.
    for (int at = static_cast<int>(detail::Level::v2); at <= static_cast<int>(level); ++at) {
        for (const char* feature : detail::levelRequirements(static_cast<detail::Level>(at))) {
            if (compilerOption(feature) != nullptr && !names(march.features, feature)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

CompilerChoice chooseFor(const Compiler& compiler, detail::Level level,
                         const std::vector<std::string>& everyoneHas,
                         const std::vector<std::string>& beyondLevel,
                         const std::string& microarchitecture) {
    // The most specific: the fitting -march that turns on the most.
    std::vector<ProductMarch> marches = productMarches(compiler);
    const ProductMarch* chosen = nullptr;
    for (const ProductMarch& march : marches) {
        if (fits(march, level, everyoneHas) &&
            (chosen == nullptr || march.features.size() > chosen->features.size())) {
            chosen = &march;
        }
    }
    CompilerChoice choice;
    choice.march = marchOption(chosen != nullptr ? chosen->name : detail::levelName(level));
    if (chosen != nullptr) {
        for (const std::string& feature : beyondLevel) {
            if (names(chosen->features, feature)) {
                choice.marchAdds.push_back(feature);
            }
        }
    }
    if (const char* tune = tuneFor(compiler, microarchitecture)) {
        choice.mtune = std::string("-mtune=") + tune;
    }
    for (const std::string& feature : beyondLevel) {
        const char* option = compilerOption(feature);
        if (option == nullptr || (chosen != nullptr && names(chosen->features, feature))) {
            continue;
        }
        if (acceptsOption(compiler, feature)) {
            choice.options.emplace_back(option);
        } else {
            choice.withoutOption.push_back(feature);
        }
    }
    return choice;
}

}  // namespace tarvix::info
