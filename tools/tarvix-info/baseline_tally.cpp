#include "baseline_tally.h"

#include <stdint.h>

namespace tarvix::info {

using features::Feature;
using features::FeatureSet;

BaselineTally::BaselineTally(bool everySource)
    : sourcesKept_(everySource ? SIZE_MAX : sourcesShown) {}

void BaselineTally::add(const ProcessorFacts& facts) {
    const size_t place = processors_;
    // The first few are named for every feature that appears later.
    if (place < sourcesKept_) {
        named_[place] = facts.source;
    }
    const FeatureSet& features = facts.detail.features;
    FeatureSet missing = seen_;
    missing.subtract(features);
    for (const Feature feature : missing) {
        lack(tallies_[features::indexOf(feature)], place, facts.source);
    }
    FeatureSet appearing = features;
    appearing.subtract(seen_);
    for (const Feature feature : appearing) {
        // Every processor before this one lacked it.
        Lacking& tally = tallies_[features::indexOf(feature)];
        tally.count = place;
        for (size_t before = 0; before < place && before < sourcesKept_; ++before) {
            tally.sources.push_back(before);
        }
    }
    seen_.unite(features);
    if (processors_ == 0 || static_cast<int>(facts.detail.level) < static_cast<int>(level_)) {
        level_ = facts.detail.level;
    }
    noLongMode_ += facts.detail.level == features::Level::none ? 1 : 0;
    ++vendors_[facts.vendor];
    ++microarchitectures_[facts.detail.microarchitecture != nullptr ? facts.detail.microarchitecture
                                                                    : unknownMicroarchitecture];
    ++processors_;
}

FeatureSet BaselineTally::common() const {
    FeatureSet common;
    for (const Feature feature : seen_) {
        if (lacking(feature).count == 0) {
            common.add(feature);
        }
    }
    return common;
}

FeatureSet BaselineTally::partial() const {
    FeatureSet partial = seen_;
    partial.subtract(common());
    return partial;
}

void BaselineTally::lack(Lacking& tally, size_t place, const std::string& source) {
    if (tally.sources.size() < sourcesKept_) {
        tally.sources.push_back(place);
        named_.emplace(place, source);
    }
    ++tally.count;
}

}  // namespace tarvix::info
