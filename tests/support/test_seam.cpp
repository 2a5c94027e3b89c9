#include "support/test_seam.h"

#include "platform/hardware.h"

namespace tarvix::testing::seam {

namespace {

Script activeScript;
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

Script& script() {
    return activeScript;
}

const Observations& observed() {
    return observations;
}

void install(Script newScript) {
    activeScript = std::move(newScript);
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
    Script scripted;
    scripted.processor = processor;
    scripted.time = std::move(time);
    install(std::move(scripted));
}

}  // namespace tarvix::testing::seam

namespace tarvix::platform {

using testing::seam::activeScript;
using testing::seam::observations;

bool hasIdentificationInstruction() {
    ++observations.identificationChecks;
    return activeScript.processor ? activeScript.processor->hasIdentificationInstruction
                                     : hardware::hasIdentificationInstruction();
}

CpuidLeaf queryCpuid(uint32_t leaf) {
    observations.queriedLeaves.push_back(leaf);
    return activeScript.processor ? activeScript.processor->answer(leaf)
                                     : hardware::queryCpuid(leaf);
}

uint64_t readTimestampCounter() {
    ++observations.counterReadings;
    return activeScript.time ? testing::seam::scripted(activeScript.time->counter,
                                                          testing::seam::nextCounterReading)
                                : hardware::readTimestampCounter();
}

ClockReading monotonicClockNow() {
    ++observations.clockReadings;
    return activeScript.time ? testing::seam::scripted(activeScript.time->clock,
                                                          testing::seam::nextClockReading)
                                : hardware::monotonicClockNow();
}

void sleepMilliseconds(uint32_t milliseconds) {
    observations.sleeps.push_back(milliseconds);
}

void* allocateMemory(size_t size) {
    const size_t number = observations.allocations++;
    if (activeScript.failingAllocations.count(number) != 0) {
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
