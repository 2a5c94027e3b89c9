// The x86-64 psABI's micro-architecture levels a processor reaches.
#pragma once

#include "catalogue.h"
#include "register_state.h"

namespace tarvix::detail {

using features::Level;

// The features with what long mode implies: SYSCALL, which Intel reports
// only to 64-bit code, so that a dump a 32-bit program took lacks the bit.
features::FeatureSet withLongModeImplied(features::FeatureSet features);

// The highest level whose every listed feature (and those of the levels
// below) the features hold, with the register states those features need
// where the operating system's are known.
Level decodeLevel(const features::FeatureSet& features, const RegisterState& state);

}  // namespace tarvix::detail
