#include "recorded_processor.h"

#include "platform/hardware.h"

namespace tarvix::replay {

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

CpuidLeaf RecordedProcessor::answer(uint32_t leaf) const {
    const auto found = leaves.find(leaf);
    return found == leaves.end() ? CpuidLeaf{} : found->second;
}

Recording& recording() {
    return activeRecording;
}

const Observations& observed() {
    return observations;
}

void install(Recording newRecording) {
    activeRecording = std::move(newRecording);
    // A fresh record that keeps the lists' storage, so that a probe replayed
    // again and again (as the benchmark does) records without allocating.
    Observations fresh;
    fresh.queriedLeaves = std::move(observations.queriedLeaves);
    fresh.sleeps = std::move(observations.sleeps);
    fresh.queriedLeaves.clear();
    fresh.sleeps.clear();
    observations = std::move(fresh);
    nextCounterReading = 0;
    nextClockReading = 0;
}

void installProcessor(RecordedProcessor processor, ScriptedTime time) {
    Recording dump;
    dump.processor = std::move(processor);
    dump.time = std::move(time);
    install(std::move(dump));
}

}  // namespace tarvix::replay

namespace tarvix::platform {

using replay::activeRecording;
using replay::observations;

CpuidLeaf queryCpuid(uint32_t leaf) {
    observations.queriedLeaves.push_back(leaf);
    return activeRecording.processor ? activeRecording.processor->answer(leaf)
                                     : hardware::queryCpuid(leaf);
}

uint64_t readTimestampCounter() {
    ++observations.counterReadings;
    return activeRecording.time
               ? replay::scripted(activeRecording.time->counter, replay::nextCounterReading)
               : hardware::readTimestampCounter();
}

ClockReading wallClockNow() {
    ++observations.clockReadings;
    return activeRecording.time
               ? replay::scripted(activeRecording.time->clock, replay::nextClockReading)
               : hardware::wallClockNow();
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
