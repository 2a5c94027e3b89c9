#include "level.h"

#include <initializer_list>

namespace tarvix::detail {

using features::entryOf;
using features::FeatureSet;

Level decodeLevel(const FeatureSet& features, const RegisterState& state) {
    // Long mode implies SYSCALL, which Intel reports only to 64-bit code: a
    // dump a 32-bit program took lacks the bit.
    FeatureSet held = features;
    if (held.has(features::Feature::lm)) {
        held.add(features::Feature::syscall);
    }
    Level reached = Level::none;
    for (const Level level : {Level::baseline, Level::v2, Level::v3, Level::v4}) {
        const FeatureSet listed = features::levelFeatures(level);
        uint64_t states = 0;
        for (const features::Feature feature : listed) {
            states |= entryOf(feature).states;
        }
        if (!held.contains(listed) || (state.known && (state.xcr0 & states) != states)) {
            break;
        }
        reached = level;
    }
    return reached;
}

}  // namespace tarvix::detail
