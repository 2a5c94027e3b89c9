// What the decoder's ISA sets need of a processor.
#pragma once

#include <Zydis/Zydis.h>

#include "needed_features.h"

namespace tarvix::needs {

struct FeatureList {
    uint8_t count = 0;
    FeatureId ids[3] = {};
};

// The features an instruction of the set needs, refined by its mnemonic
// where a set mixes instructions of different features; none for the
// baseline that every x86 processor runs and for hint NOPs.
FeatureList featuresOf(ZydisISASet set, ZydisMnemonic mnemonic, bool longMode);

// Whether the table says what the set needs (every set the decoder knows
// should have a row).
bool hasRow(ZydisISASet set);

}  // namespace tarvix::needs
