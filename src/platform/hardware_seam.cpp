// The library's own fill of the platform seam: the real machine.
#include "platform/hardware.h"

namespace tarvix::platform {

bool hasIdentificationInstruction() {
    return hardware::hasIdentificationInstruction();
}

CpuidLeaf queryCpuid(uint32_t leaf) {
    return hardware::queryCpuid(leaf);
}

uint64_t readTimestampCounter() {
    return hardware::readTimestampCounter();
}

ClockReading monotonicClockNow() {
    return hardware::monotonicClockNow();
}

void sleepMilliseconds(uint32_t milliseconds) {
    hardware::sleepMilliseconds(milliseconds);
}

void* allocateMemory(size_t size) {
    return hardware::allocateMemory(size);
}

void releaseMemory(void* block) {
    hardware::releaseMemory(block);
}

}  // namespace tarvix::platform
