#include "register_state.h"

namespace tarvix::detail {

features::FeatureSet disabledByTheSystem(const features::FeatureSet& present,
                                         const RegisterState& state) {
    const bool osxsave = present.has(features::Feature::osxsave);
    features::FeatureSet disabled;
    features::FeatureSet needing = present;
    needing.intersect(features::featuresNeedingStates());
    for (const features::Feature feature : needing) {
        if (!statesEnabled(features::entryOf(feature).states, state, osxsave)) {
            disabled.add(feature);
        }
    }
    return disabled;
}

}  // namespace tarvix::detail
