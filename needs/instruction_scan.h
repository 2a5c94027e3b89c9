// Every instruction of a file's code, decoded by a linear sweep: after
// bytes that do not decode as an instruction, the sweep goes on at the next
// byte, so data in a code section neither stops it nor counts as code.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "binary.h"
#include "needed_features.h"

namespace tarvix::needs {

struct FeatureUse {
    FeatureId feature{};
    uint64_t instructions = 0;
    // The first instruction that needs it, in Intel syntax.
    Location first;
    std::string text;
};

// The features the code's instructions need, in the feature table's order. Reads
// the code a window at a time; false, with the reason, when it cannot be read.
bool scanCode(const Bytes& bytes, const Binary& binary, std::vector<FeatureUse>& uses,
              std::string& problem);

}  // namespace tarvix::needs
