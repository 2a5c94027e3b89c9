#include "support/watched_machine.h"

#include "replay_seam.h"

namespace tarvix::testing::machine {

namespace {

replay::RecordedProcessor installed;
Watched watch;

// Both move on with every reading, as a running machine's do.
const replay::LiveMachine watchedMachine = {
    [] {
        ++watch.identificationChecks;
        return installed.hasIdentificationInstruction;
    },
    [](uint32_t leaf, uint32_t subLeaf) {
        ++watch.queries;
        return installed.answer(leaf, subLeaf);
    },
    // x87, SSE, AVX and AVX-512 state, as an operating system of today enables.
    [] { return uint64_t{0xE7}; },
    // A system that keeps no permissions.
    [](uint64_t&, uint64_t&) { return false; },
    [] { return ++watch.counterReadings * uint64_t{1000000}; },
    [] {
        const size_t reading = ++watch.clockReadings;
        return replay::ClockReading{static_cast<int32_t>(reading), 0};
    },
    [](uint32_t milliseconds) { watch.sleeps.push_back(milliseconds); },
};

}  // namespace

void install(const replay::RecordedProcessor& processor) {
    installed = processor;
    watch = Watched{};
    replay::useLiveMachine(watchedMachine);
}

const Watched& watched() {
    return watch;
}

}  // namespace tarvix::testing::machine
