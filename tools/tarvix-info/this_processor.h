// This processor, read whole: every leaf and sub-leaf it documents, as a
// recorded processor, and the register states its operating system enables.
#pragma once

#include "detail.h"
#include "recorded_processor.h"

namespace tarvix::info {

// Clears processor and fills it from this machine's identification
// instruction (tarvix::hardware): the standard and extended leaves up to
// their limits (capped as recorded processors keep them), each leaf's
// documented sub-leaves, the hypervisor leaves when leaf 1 says one runs the
// processor, and Centaur's leaves on Centaur and Zhaoxin. Nothing without the
// instruction.
void readThisProcessor(replay::RecordedProcessor& processor);

// XCR0 when the reading's OSXSAVE bit says the operating system enables
// XGETBV; unknown otherwise.
detail::RegisterState readRegisterState(const replay::RecordedProcessor& thisProcessor);

}  // namespace tarvix::info
