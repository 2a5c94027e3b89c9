// The real processor and system: the identification instruction, the
// time-stamp counter, and the clock, sleep and heap of the operating system.
// The library's seam forwards to these; tarvix-info's live probe and the
// tests use them too.
#pragma once

#include "platform/platform.h"

namespace tarvix::hardware {

bool hasIdentificationInstruction();
platform::CpuidLeaf queryCpuid(uint32_t leaf);
// The sub-leaf ECX selects, for the tools' full reading of the processor.
platform::CpuidLeaf queryCpuid(uint32_t leaf, uint32_t subLeaf);
uint64_t readTimestampCounter();
// XCR0, the register states the operating system enables; XGETBV faults
// unless leaf 1 ECX says OSXSAVE, so the caller asks only then.
uint64_t readEnabledStates();
platform::ClockReading monotonicClockNow();
void sleepMilliseconds(uint32_t milliseconds);
// Linux's permissions for the register states a process must ask for
// before use (AMX's tile data): those it has and those it may ask for.
// False where the system keeps no such permissions or does not say.
bool readStatePermissions(uint64_t& permitted, uint64_t& requestable);
void* allocateMemory(size_t size);
void releaseMemory(void* block);

}  // namespace tarvix::hardware
