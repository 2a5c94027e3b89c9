// Where a build of the library takes "this processor" from: the real one
// (hardware_reading.cpp) or, in the replay build, the recorded one
// (replayed_reading.cpp).
#pragma once

#include "detail.h"
#include "recorded_processor.h"

namespace tarvix::detail_library {

// Fills leaves and state, and decoded with what detail::decodeFeatureDetail
// decodes from them; false when the processor cannot be read.
bool readProcessor(replay::RecordedProcessor& leaves, detail::RegisterState& state,
                   detail::Detail& decoded);
// Then the rest of decoded (detail::decodeMachineDetail), with the leaves it
// needs added.
void readMachine(replay::RecordedProcessor& leaves, detail::Detail& decoded);
// This process's permissions for the states it must ask for, as the system
// answers now; false where it keeps none (and for a recorded processor).
bool readStatePermissions(uint64_t& permitted, uint64_t& requestable);

}  // namespace tarvix::detail_library
