// This processor's leaves, read whole into a recorded processor, and the
// register states its operating system enables.
#pragma once

#include "detail.h"
#include "recorded_processor.h"

namespace tarvix::reading {

// Clears leaves and fills them from this machine's identification
// instruction (tarvix::hardware): the standard and extended leaves up to
// their limits (capped as recorded processors keep them), each leaf's
// documented sub-leaves, the hypervisor leaves when leaf 1 says one runs the
// processor, and Centaur's leaves on Centaur and Zhaoxin; XCR0 into state
// when the OSXSAVE bit allows XGETBV, and the system's permissions for the
// states a process must ask for, where it keeps them. False when the processor has no
// identification instruction.
bool readThisProcessor(replay::RecordedProcessor& leaves, detail::RegisterState& state);

}  // namespace tarvix::reading
