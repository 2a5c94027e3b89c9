// Everything the library asks of the outside world. The library build links
// the real processor and system behind these declarations; tests and the dump
// replay link a recorded processor instead (replay/recorded_processor.h).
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

// The identification instruction for one leaf, sub-leaf 0.
CpuidLeaf queryCpuid(uint32_t leaf);

uint64_t readTimestampCounter();

ClockReading wallClockNow();

void sleepMilliseconds(uint32_t milliseconds);

// The heap for capability list entries; allocate returns null on failure.
void* allocateMemory(size_t size);
void releaseMemory(void* block);

}  // namespace tarvix::platform
