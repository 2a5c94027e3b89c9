// Every documented feature bit, named as the Linux kernel shows it.
#pragma once

#include <string>
#include <vector>

#include "leaves.h"

namespace tarvix::detail {

// The names of the set bits, by leaf, register, bit.
std::vector<std::string> decodeFeatures(const RecordedProcessor& processor);

}  // namespace tarvix::detail
