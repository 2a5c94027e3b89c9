// --baseline's tally: what every processor read has in common, and what
// only some have. Memory grows with the features seen, not with the
// processors read (but for the sources kept for --json).
#pragma once

#include <stddef.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "fleet.h"

namespace tarvix::info {

class BaselineTally {
public:
    struct Lacking {
        size_t count = 0;
        // The first of them (all with everySource), by their place in the
        // order read.
        std::vector<size_t> sources;
    };

    // everySource keeps every lacking processor's place, not only the first
    // few that the text names.
    explicit BaselineTally(bool everySource);

    void add(const ProcessorFacts& facts);

    size_t processors() const { return processors_; }
    // The lowest level of them all; none for no processor.
    features::Level level() const { return level_; }
    size_t lackingLongMode() const { return noLongMode_; }
    // Features every processor has, and those some lack.
    features::FeatureSet common() const;
    features::FeatureSet partial() const;
    const Lacking& lacking(features::Feature feature) const {
        return tallies_[features::indexOf(feature)];
    }
    // The source read at a place that some tally keeps.
    const std::string& source(size_t place) const { return named_.at(place); }
    const std::map<std::string, size_t>& vendors() const { return vendors_; }
    const std::map<std::string, size_t>& microarchitectures() const { return microarchitectures_; }

    // The name counted for a processor whose microarchitecture is unknown.
    static constexpr const char* unknownMicroarchitecture = "unknown";

    // How many sources the text names for a partial feature.
    static constexpr size_t sourcesShown = 3;

private:
    void lack(Lacking& tally, size_t place, const std::string& source);

    const size_t sourcesKept_;
    size_t processors_ = 0;
    size_t noLongMode_ = 0;
    features::Level level_ = features::Level::none;
    features::FeatureSet seen_;
    std::array<Lacking, features::featureCount> tallies_{};
    // The sources some tally names, by their place in the order read.
    std::map<size_t, std::string> named_;
    std::map<std::string, size_t> vendors_;
    std::map<std::string, size_t> microarchitectures_;
};

}  // namespace tarvix::info
