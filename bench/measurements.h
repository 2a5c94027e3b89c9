// The benchmark's measurements, one file each; main.cpp runs them in this
// order and each prints its own Markdown table.
#pragma once

#include <stddef.h>

#include <optional>

#include "bench.h"

namespace bench {

// machine.cpp: the processor, the clock source, time synchronisation and the
// kernel's own word on the counter's frequency (none where it does not know it).
std::optional<double> kernelCounterMhz();
void describeMachine(const std::optional<double>& referenceMhz, long cores);

// clock_rate.cpp: the rate getCPUInfo reports against the kernel's and
// libcpuid's, and how far a probe and its sleep overshoot one second; idle,
// then with twice as many busy processes as cores.
void reportClockRate(const SharedLibrary& library, int probes, long cores,
                     const std::optional<double>& referenceMhz);

// probe_cost.cpp: one call of each, its sleep taken out, in interleaved
// rounds. False when the library's sleep could not be taken out.
bool reportProbeCost(const SharedLibrary& library, int rounds);

// dump_decoding.cpp: tarvix-info decoding dumps all in one run against one
// process each. False when tarvix-info failed.
bool reportDumpDecoding(size_t dumps, int repetitions);

// info_modes.cpp: tarvix-info's other modes over dump collections and a
// shared library. False when one failed; a mode this tarvix-info does not
// have is left out with a note.
bool reportInfoModes(size_t dumps, int repetitions);

// every_cpu.cpp: tarvix-info's reading of every CPU against a bare pinned
// pass and against cpuinfo's and hwloc's discovery. False when it could not
// read.
bool reportEveryCpu(int rounds);

// detail_cost.cpp: the detail library's first reading in fresh processes
// against the bare instructions it issues and the peers' readings, has()
// against a peer's field read (rounds, as for the probe's cost), and a dump's
// load against tarvix-info's. False when one failed.
bool reportDetailCost(int rounds, size_t dumps, int repetitions);
// This program started anew by the first-reading rounds: times the one
// named in argv and prints its nanoseconds. -1 when argv names none: the
// program runs as usual.
int timeFirstReading(int argc, char** argv);

}  // namespace bench
