// The x86-64 psABI's micro-architecture levels a processor reaches.
#pragma once

#include "catalogue.h"
#include "register_state.h"

namespace tarvix::detail {

using features::Level;

// The highest level whose every listed feature (and those of the levels
// below) the features hold, with the register states those features need
// where the operating system's are known.
Level decodeLevel(const features::FeatureSet& features, const RegisterState& state);

}  // namespace tarvix::detail
