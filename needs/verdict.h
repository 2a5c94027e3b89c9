// What a file's used features mean for a processor, and the x86-64 level
// they imply. Pure: the processor comes as its set of features.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "binary.h"
#include "detail.h"
#include "needed_features.h"

namespace tarvix::needs {

struct Lack {
    FeatureId feature;
    // The processor has it, but the operating system does not enable its
    // registers (XCR0 where known, else the recorded OSXSAVE bit).
    bool registersOff;
};

// The features that the processor lacks among those used (and long mode
// for 64-bit code), in --detail's order; empty when every instruction can
// run there.
std::vector<Lack> lackingFeatures(const std::vector<FeatureId>& used, Machine machine,
                                  const features::FeatureSet& processorFeatures,
                                  const detail::RegisterState& state);

// The lowest x86-64 psABI level whose features include every used one that
// some level lists; features outside every level (aes, ...) do not raise
// it. None for 32-bit code, which no x86-64 level describes.
std::optional<detail::Level> impliedLevel(const std::vector<FeatureId>& used, Machine machine);

}  // namespace tarvix::needs
