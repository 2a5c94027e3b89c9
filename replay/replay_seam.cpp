#include "replay_seam.h"

#include "platform/hardware.h"

namespace tarvix::replay {
namespace {

const LiveMachine realMachine = {
    hardware::hasIdentificationInstruction,
    [](uint32_t leaf, uint32_t subLeaf) { return hardware::queryCpuid(leaf, subLeaf); },
    hardware::readEnabledStates,
    hardware::readStatePermissions,
    hardware::readTimestampCounter,
    hardware::monotonicClockNow,
    hardware::sleepMilliseconds,
};
const LiveMachine* live = &realMachine;

Playback installed;
void (*pendingLoader)() = nullptr;

const Playback& installedPlayback() {
    if (pendingLoader != nullptr) {
        void (*const loader)() = pendingLoader;
        pendingLoader = nullptr;
        loader();
    }
    return installed;
}

// Virtual time, moved on by sleeps only.
uint64_t virtualMilliseconds = 0;

uint64_t virtualTicks(uint64_t ticksPerSecond) {
    // Wrapping is harmless: only differences of readings count.
    return ticksPerSecond * (virtualMilliseconds / 1000) +
           ticksPerSecond * (virtualMilliseconds % 1000) / 1000;
}

}  // namespace

void installPlayback(const Playback& playback) {
    installed = playback;
}

void installPlaybackLoader(void (*loader)()) {
    pendingLoader = loader;
}

void useLiveMachine(const LiveMachine& machine) {
    live = &machine;
}

const LiveMachine& liveMachine() {
    return *live;
}

}  // namespace tarvix::replay

namespace tarvix::platform {

using replay::installedPlayback;
using replay::live;

bool hasIdentificationInstruction() {
    const replay::RecordedProcessor* processor = installedPlayback().processor;
    return processor != nullptr ? processor->hasIdentificationInstruction
                                : live->hasIdentificationInstruction();
}

CpuidLeaf queryCpuid(uint32_t leaf) {
    const replay::RecordedProcessor* processor = installedPlayback().processor;
    return processor != nullptr ? processor->answer(leaf) : live->queryCpuid(leaf, 0);
}

uint64_t readTimestampCounter() {
    const replay::Playback& playback = installedPlayback();
    return playback.liveClock ? live->readTimestampCounter()
                              : replay::virtualTicks(playback.ticksPerSecond);
}

ClockReading monotonicClockNow() {
    if (installedPlayback().liveClock) {
        return live->monotonicClockNow();
    }
    const uint64_t milliseconds = replay::virtualMilliseconds;
    return {static_cast<int32_t>(milliseconds / 1000),
            static_cast<int32_t>(milliseconds % 1000 * 1000)};
}

void sleepMilliseconds(uint32_t milliseconds) {
    if (installedPlayback().liveClock) {
        live->sleepMilliseconds(milliseconds);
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
