// This processor's leaves, read whole into a recorded processor, and the
// register states its operating system enables.
#pragma once

#include "detail.h"
#include "recorded_processor.h"

namespace tarvix::info {

// False when the processor has no identification instruction.
bool readThisProcessor(replay::RecordedProcessor& leaves, detail::RegisterState& state);

}  // namespace tarvix::info
