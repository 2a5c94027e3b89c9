#include "level.h"

#include <initializer_list>

namespace tarvix::detail {

using features::FeatureSet;

FeatureSet withLongModeImplied(FeatureSet features) {
    if (features.has(features::Feature::lm)) {
        features.add(features::Feature::syscall);
    }
    return features;
}

Level decodeLevel(const FeatureSet& features, const RegisterState& state) {
    FeatureSet usable = features;
    usable.subtract(disabledByTheSystem(features, state));
    usable = withLongModeImplied(usable);
    Level reached = Level::none;
    for (const Level level : {Level::baseline, Level::v2, Level::v3, Level::v4}) {
        if (!usable.contains(features::levelFeatures(level))) {
            break;
        }
        reached = level;
    }
    return reached;
}

}  // namespace tarvix::detail
