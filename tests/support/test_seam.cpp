#include "support/test_seam.h"

#include "platform/hardware.h"

namespace tarvix::testing::seam {

namespace {

Recording activeRecording;
Observations observations;
size_t nextCounterReading = 0;
size_t nextClockReading = 0;

template <typename T>
T scripted(const std::vector<T>& readings, size_t& next) {
    if (readings.empty()) {
        return T{};
    }
    const size_t index = next < readings.size() ? next : readings.size() - 1;
    ++next;
    return readings[index];
}

}  // namespace

Recording& recording() {
    return activeRecording;
}

const Observations& observed() {
    return observations;
}

void install(Recording newRecording) {
    activeRecording = std::move(newRecording);
    // Fresh lists that keep their storage, so that a probe replayed again and
    // again records without allocating.
    observations.queriedLeaves.clear();
    observations.sleeps.clear();
    const size_t blocksInUse = observations.blocksInUse;
    observations = Observations{std::move(observations.queriedLeaves),
                                std::move(observations.sleeps)};
    observations.blocksInUse = blocksInUse;
    nextCounterReading = 0;
    nextClockReading = 0;
}

void installProcessor(const RecordedProcessor& processor, ScriptedTime time) {
    Recording recorded;
    recorded.processor = processor;
    recorded.time = std::move(time);
    install(std::move(recorded));
}

}  // namespace tarvix::testing::seam

namespace tarvix::platform {

using testing::seam::activeRecording;
using testing::seam::observations;

bool hasIdentificationInstruction() {
    ++observations.identificationChecks;
    return activeRecording.processor ? activeRecording.processor->hasIdentificationInstruction
                                     : hardware::hasIdentificationInstruction();
}

CpuidLeaf queryCpuid(uint32_t leaf) {
    observations.queriedLeaves.push_back(leaf);
    return activeRecording.processor ? activeRecording.processor->answer(leaf)
                                     : hardware::queryCpuid(leaf);
}

uint64_t readTimestampCounter() {
    ++observations.counterReadings;
    return activeRecording.time ? testing::seam::scripted(activeRecording.time->counter,
                                                          testing::seam::nextCounterReading)
                                : hardware::readTimestampCounter();
}

ClockReading monotonicClockNow() {
    ++observations.clockReadings;
    return activeRecording.time ? testing::seam::scripted(activeRecording.time->clock,
                                                          testing::seam::nextClockReading)
                                : hardware::monotonicClockNow();
}

void sleepMilliseconds(uint32_t milliseconds) {
    observations.sleeps.push_back(milliseconds);
    if (activeRecording.sleepForReal) {
        hardware::sleepMilliseconds(milliseconds);
    }
}

void* allocateMemory(size_t size) {
    const size_t number = observations.allocations++;
    if (activeRecording.failingAllocations.count(number) != 0) {
        return nullptr;
    }
    void* block = hardware::allocateMemory(size);
    if (block != nullptr) {
        ++observations.blocksInUse;
    }
    return block;
}

void releaseMemory(void* block) {
    if (block != nullptr) {
        --observations.blocksInUse;
    }
    hardware::releaseMemory(block);
}

}  // namespace tarvix::platform
