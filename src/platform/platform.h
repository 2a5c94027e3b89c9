// Everything the library asks of the outside world. The library links the
// real processor and system behind these declarations (hardware_seam.cpp);
// tarvix-info and the replay build link a recorded processor instead
// (replay/replay_seam.cpp), and the tests one they can watch.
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

ClockReading monotonicClockNow();

void sleepMilliseconds(uint32_t milliseconds);

// The heap for capability list entries; allocate returns null on failure.
void* allocateMemory(size_t size);
void releaseMemory(void* block);

}  // namespace tarvix::platform
