#include "replay_seam.h"

#include "platform/hardware.h"

namespace tarvix::replay {
namespace {

// Virtual time, moved on by sleeps only.
uint64_t virtualMilliseconds = 0;

uint64_t virtualTicks(uint64_t ticksPerSecond) {
    // Wrapping is harmless: only differences of readings count.
    return ticksPerSecond * (virtualMilliseconds / 1000) +
           ticksPerSecond * (virtualMilliseconds % 1000) / 1000;
}

}  // namespace
}  // namespace tarvix::replay

namespace tarvix::platform {

using replay::installedRecording;

bool hasIdentificationInstruction() {
    const replay::RecordedProcessor* processor = installedRecording().processor;
    return processor != nullptr ? processor->hasIdentificationInstruction
                                : hardware::hasIdentificationInstruction();
}

CpuidLeaf queryCpuid(uint32_t leaf) {
    const replay::RecordedProcessor* processor = installedRecording().processor;
    return processor != nullptr ? processor->answer(leaf) : hardware::queryCpuid(leaf);
}

uint64_t readTimestampCounter() {
    const replay::Recording& recording = installedRecording();
    return recording.liveClock ? hardware::readTimestampCounter()
                               : replay::virtualTicks(recording.ticksPerSecond);
}

ClockReading monotonicClockNow() {
    if (installedRecording().liveClock) {
        return hardware::monotonicClockNow();
    }
    const uint64_t milliseconds = replay::virtualMilliseconds;
    return {static_cast<int32_t>(milliseconds / 1000),
            static_cast<int32_t>(milliseconds % 1000 * 1000)};
}

void sleepMilliseconds(uint32_t milliseconds) {
    if (installedRecording().liveClock) {
        hardware::sleepMilliseconds(milliseconds);
    } else {
        replay::virtualMilliseconds += milliseconds;
    }
}

void* allocateMemory(size_t size) {
    return hardware::allocateMemory(size);
}

void releaseMemory(void* block) {
    hardware::releaseMemory(block);
}

}  // namespace tarvix::platform
