#include "verdict.h"

#include <algorithm>

#include "feature_flags.h"
#include "level.h"
#include "register_states.h"

namespace tarvix::needs {

size_t detailOrder(FeatureId feature) {
    const detail::FeatureTable table = detail::featureBits();
    const detail::FeatureBit* row = detail::findFeature(neededFeatures[feature].name);
    return row != nullptr ? static_cast<size_t>(row - table.begin()) : table.count + feature;
}

void sortByDetailOrder(std::vector<FeatureId>& features) {
    std::sort(features.begin(), features.end(), [](FeatureId a, FeatureId b) {
        return detailOrder(a) < detailOrder(b);
    });
}

std::vector<Lack> lackingFeatures(const std::vector<FeatureId>& used, Machine machine,
                                  const std::vector<std::string>& processorFeatures,
                                  const detail::RegisterState& state) {
    const auto has = [&processorFeatures](const char* name) {
        return std::find(processorFeatures.begin(), processorFeatures.end(), name) !=
               processorFeatures.end();
    };
    std::vector<FeatureId> needed = used;
    if (machine == Machine::x86_64) {
        needed.push_back(featureId("lm"));
    }
    std::sort(needed.begin(), needed.end());
    needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
    sortByDetailOrder(needed);

    std::vector<Lack> lacking;
    for (const FeatureId id : needed) {
        const NeededFeature& feature = neededFeatures[id];
        if (!has(feature.name)) {
            lacking.push_back({id, false});
            continue;
        }
        if (!detail::statesEnabled(feature.states, state, has("osxsave"))) {
            lacking.push_back({id, true});
        }
    }
    return lacking;
}

std::optional<detail::Level> impliedLevel(const std::vector<FeatureId>& used, Machine machine) {
    if (machine != Machine::x86_64) {
        return std::nullopt;
    }
    detail::Level implied = detail::Level::baseline;
    for (const FeatureId id : used) {
        const detail::Level level = detail::levelListing(neededFeatures[id].name);
        if (static_cast<int>(level) > static_cast<int>(implied)) {
            implied = level;
        }
    }
    return implied;
}

}  // namespace tarvix::needs
