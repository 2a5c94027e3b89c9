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

// The same reading, of only the leaves detail::decodeDetail looks up: leaves
// 0, 1, 0x80000000 and 0x80000001, then a decode that asks the processor for
// each leaf it looks up, when it first does, as readThisProcessor reads it
// (the sub-leaves of 0xD, 0x12, 0xF, 0x10 and 0x80000020 only up to the one
// looked up). decoded receives that decode, which is what the whole reading
// decodes to. Where the leaves looked up are more than it holds, it reads
// whole.
bool readDecodedLeaves(replay::RecordedProcessor& leaves, detail::RegisterState& state,
                       detail::Detail& decoded);

}  // namespace tarvix::reading
