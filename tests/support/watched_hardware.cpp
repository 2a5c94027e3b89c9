#include "support/watched_hardware.h"

#include <stdlib.h>

#include "platform/hardware.h"

namespace tarvix::testing::machine {

namespace {
replay::RecordedProcessor installed;
Watched watch;
}  // namespace

void install(const replay::RecordedProcessor& processor) {
    installed = processor;
    watch = Watched{};
}

const Watched& watched() {
    return watch;
}

}  // namespace tarvix::testing::machine

namespace tarvix::hardware {

using testing::machine::installed;
using testing::machine::watch;

bool hasIdentificationInstruction() {
    ++watch.identificationChecks;
    return installed.hasIdentificationInstruction;
}

platform::CpuidLeaf queryCpuid(uint32_t leaf) {
    return queryCpuid(leaf, 0);
}

platform::CpuidLeaf queryCpuid(uint32_t leaf, uint32_t subLeaf) {
    ++watch.queries;
    return installed.answer(leaf, subLeaf);
}

// Both move on with every reading, as a running machine's do.
uint64_t readTimestampCounter() {
    return ++watch.counterReadings * 1000000u;
}

platform::ClockReading wallClockNow() {
    const size_t reading = ++watch.clockReadings;
    return {static_cast<int32_t>(reading), 0};
}

void sleepMilliseconds(uint32_t milliseconds) {
    watch.sleeps.push_back(milliseconds);
}

void* allocateMemory(size_t size) {
    return malloc(size);
}

void releaseMemory(void* block) {
    free(block);
}

}  // namespace tarvix::hardware
