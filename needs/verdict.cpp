#include "verdict.h"


namespace tarvix::needs {

std::vector<Lack> lackingFeatures(const std::vector<FeatureId>& used, Machine machine,
                                  const features::FeatureSet& processorFeatures,
                                  const detail::RegisterState& state) {
    features::FeatureSet needed;
    for (const FeatureId id : used) {
        needed.add(id);
    }
    if (machine == Machine::x86_64) {
        needed.add(featureId("lm"));
    }
    std::vector<Lack> lacking;
    for (const FeatureId id : needed) {
        if (!processorFeatures.has(id)) {
            lacking.push_back({id, false});
            continue;
        }
        if (!detail::statesEnabled(features::entryOf(id).states, state,
                                   processorFeatures.has(featureId("osxsave")))) {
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
        const detail::Level level = features::entryOf(id).level;
        if (static_cast<int>(level) > static_cast<int>(implied)) {
            implied = level;
        }
    }
    return implied;
}

}  // namespace tarvix::needs
