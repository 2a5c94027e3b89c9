// This machine's logical processors, each read where it runs: the calling
// thread is moved to each CPU of its affinity in turn (through the live
// system), read there, and given back the CPUs it had.
#pragma once

#include <stdint.h>

#include <vector>

#include "detail.h"
#include "recorded_processors.h"

namespace tarvix::info {

// Clears cpus and fills one CPU per CPU of this thread's affinity, each
// numbered as the system numbers it (a CPU the thread cannot be moved to
// is named in a note, not read); allowed receives the affinity's CPUs.
// Where the system names no affinity, the CPU the thread runs on is read
// alone. state is the first CPU's. False when the processor has no
// identification instruction (cpus then holds it alone, marked so).
bool readEveryCpu(replay::RecordedProcessors& cpus, replay::RecordedProcessor& scratch,
                  detail::RegisterState& state, std::vector<uint32_t>& allowed);

}  // namespace tarvix::info
