// This machine read whole for a live report: every CPU (every_cpu.h) and
// what its system says of them (live_facts.h). The files are read on a
// thread of their own while the CPUs are: they cost about as much
// (/proc/cpuinfo, which the kernel formats CPU by CPU, the most).
#pragma once

#include <stdint.h>

#include <vector>

#include "detail.h"
#include "every_cpu.h"
#include "live_facts.h"
#include "recorded_processors.h"

namespace tarvix::info {

// Fills cpus as readEveryCpu does (later CPUs read as later says), first
// with the first of them, and facts
// for the CPUs of the affinity read. False when the processor has no
// identification instruction.
bool readLiveMachine(replay::RecordedProcessors& cpus, replay::RecordedProcessor& first,
                     detail::RegisterState& state, LiveFacts& facts, LaterCpus later);

}  // namespace tarvix::info
