// This machine's logical processors, each read where it runs: a thread
// started on each CPU of this thread's affinity (through the live system)
// reads it there; the caller's own affinity is never changed.
#pragma once

#include <stdint.h>

#include <vector>

#include "detail.h"
#include "recorded_processors.h"

namespace tarvix::info {

// What a reading asks of each CPU after the first, which is read whole.
enum class LaterCpus {
    whole,
    // Only the leaves that can differ between CPUs (reading::VaryingLeaves);
    // the others are the first CPU's answers, so that each CPU holds the
    // leaves it would hold read whole.
    varyingLeaves,
};

// Clears cpus and fills one CPU per CPU of this thread's affinity, in its
// order, each numbered as the system numbers it (a CPU no thread could
// start on is named in a note, not read); allowed receives the affinity's
// CPUs. Where the system names no affinity, or no thread could be started,
// the CPU the caller runs on is read alone. state is the first CPU's.
// False when the processor has no identification instruction.
bool readEveryCpu(replay::RecordedProcessors& cpus, replay::RecordedProcessor& scratch,
                  detail::RegisterState& state, std::vector<uint32_t>& allowed, LaterCpus later);

}  // namespace tarvix::info
