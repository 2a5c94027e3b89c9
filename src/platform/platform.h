// Everything the library asks of the outside world. Which machine answers is
// the binary's choice, made in one place (tarvix_use_machine in
// src/CMakeLists.txt):
//
//   binary                        fills this seam with          the machine
//   libtarvix.so.1, tarvix.dll    platform/hardware_seam.cpp    this processor and system
//   the replay build              replay/replay_seam.cpp        the dump TARVIX_DUMP names
//   tarvix-info                   replay/replay_seam.cpp        this processor or a dump
//   tarvix_info_seam_test         replay/replay_seam.cpp        a watched stand-in for this
//                                                               one (replay::useLiveMachine)
//   unit tests, fuzzers           tests/support/test_seam.cpp   recorded processors with
//                                                               scripted clock and heap
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tarvix::platform {

struct CpuidLeaf {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
};

// A monotonic clock reading; only differences between readings mean anything.
struct ClockReading {
    int32_t seconds;
    int32_t microseconds;
};

// Whether the processor has the identification instruction at all: a 486 or
// a Cyrix 6x86 with it disabled faults on it.
bool hasIdentificationInstruction();

// The identification instruction for one leaf, sub-leaf 0.
CpuidLeaf queryCpuid(uint32_t leaf);

uint64_t readTimestampCounter();

// A monotonic clock: time synchronisation never steps it.
ClockReading monotonicClockNow();

void sleepMilliseconds(uint32_t milliseconds);

// The heap for capability list entries; allocate returns null on failure.
void* allocateMemory(size_t size);
void releaseMemory(void* block);

}  // namespace tarvix::platform
