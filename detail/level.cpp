#include "level.h"

#include <initializer_list>

namespace tarvix::detail {

using features::FeatureSet;

Level decodeLevel(const FeatureSet& features, const RegisterState& state) {
    FeatureSet usable = features;
    usable.subtract(disabledByTheSystem(features, state));
    // Long mode implies SYSCALL, which Intel reports only to 64-bit code: a
    // dump a 32-bit program took lacks the bit.
    if (usable.has(features::Feature::lm)) {
        usable.add(features::Feature::syscall);
    }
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
