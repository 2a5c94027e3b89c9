// The x86-64 psABI's micro-architecture levels.
#pragma once

#include <string>
#include <vector>

#include "detail.h"

namespace tarvix::detail {

// "x86-64", "x86-64-v2", "x86-64-v3", "x86-64-v4"; null for Level::none.
const char* levelName(Level level);

// The features a level adds to the one below it, in the kernel's names.
const std::vector<const char*>& levelRequirements(Level level);

// The level whose requirements name the feature, or that the psABI lists
// it for (SYSCALL: x86-64); none for a feature no level lists.
Level levelListing(const std::string& feature);

// The highest level whose every requirement the features (kernel names, as
// decodeFeatures gives them) meet, with the register states the operating
// system enables where they are known.
Level decodeLevel(const std::vector<std::string>& features, const RegisterState& state);

}  // namespace tarvix::detail
