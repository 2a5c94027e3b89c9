// The platform seam of tarvix-info and of the replay build: a recorded
// processor (or this one) and a clock that is this machine's or a virtual
// one, so that a probe can run without sleeping.
#pragma once

#include "recorded_processor.h"

namespace tarvix::replay {

// What the seam plays.
struct Playback {
    // Null: this machine's processor.
    const RecordedProcessor* processor = nullptr;
    // This machine's counter, clock and one-second sleep. Otherwise a virtual
    // clock that each sleep moves on at once, with a counter that runs at
    // ticksPerSecond against it: 0 stands still, and a probe measures nothing.
    bool liveClock = false;
    uint64_t ticksPerSecond = 0;
};

// What the seam plays from now on: tarvix-info installs the processor it
// reports. Until a program installs one, the seam plays this machine.
void installPlayback(const Playback& playback);

// A program that learns what to play only at the first probe (the replay
// build reads its environment then) installs a loader instead: the seam
// calls it once, before its first answer, and the loader installs the
// playback.
void installPlaybackLoader(void (*loader)());

// "This machine" behind the seam: the real processor and system
// (platform/hardware.h) unless a test gives one it watches.
struct LiveMachine {
    bool (*hasIdentificationInstruction)();
    CpuidLeaf (*queryCpuid)(uint32_t leaf, uint32_t subLeaf);
    // XCR0; asked only where leaf 1 says OSXSAVE.
    uint64_t (*readEnabledStates)();
    // The system's permissions for the states a process must ask for
    // (platform/hardware.h); false where it keeps none.
    bool (*readStatePermissions)(uint64_t& permitted, uint64_t& requestable);
    uint64_t (*readTimestampCounter)();
    ClockReading (*monotonicClockNow)();
    void (*sleepMilliseconds)(uint32_t milliseconds);
};
void useLiveMachine(const LiveMachine& machine);
const LiveMachine& liveMachine();

}  // namespace tarvix::replay
