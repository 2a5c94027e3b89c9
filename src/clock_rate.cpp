// Clock rate: time-stamp counter ticks over a one-second sleep.
#include "platform/platform.h"
#include "probe_stages.h"

namespace tarvix {

namespace {

int64_t microsecondsBetween(platform::ClockReading earlier, platform::ClockReading later) {
    return (int64_t{later.seconds} - earlier.seconds) * 1000000 +
           (int64_t{later.microseconds} - earlier.microseconds);
}

}  // namespace

void measureClockRate() {
    // Each counter reading right before its clock reading, so both intervals
    // span the same sleep.
    const uint64_t ticksBefore = platform::readTimestampCounter();
    const platform::ClockReading clockBefore = platform::wallClockNow();
    platform::sleepMilliseconds(1000);
    const uint64_t ticksAfter = platform::readTimestampCounter();
    const platform::ClockReading clockAfter = platform::wallClockNow();

    const auto ticks = static_cast<int64_t>(ticksAfter - ticksBefore);
    const int64_t elapsed = microsecondsBetween(clockBefore, clockAfter);
    // A counter or clock that went backwards or stood still measured nothing.
    if (ticks <= 0 || elapsed <= 0) {
        return;
    }
    ProcInfo.mhz = static_cast<double>(ticks) / static_cast<double>(elapsed);
    if (ProcInfo.mhz >= 1000.0) {
        ProcInfo.ghz = ProcInfo.mhz / 1000.0;
    }
}

}  // namespace tarvix
