// Clock rate: time-stamp counter ticks over a one-second sleep.
#include "platform/platform.h"
#include "probe_stages.h"

namespace tarvix {

namespace {

int64_t microsecondsBetween(platform::ClockReading earlier, platform::ClockReading later) {
    return (int64_t{later.seconds} - earlier.seconds) * 1000000 +
           (int64_t{later.microseconds} - earlier.microseconds);
}

// Each counter reading is paired with the clock reading that follows it, so
// the clock is read once before each pair: the first reading in a process
// binds and maps the clock's code and data, and one after a sleep finds them
// out of the caches and TLB, each a few microseconds between counter and
// clock that the other pair does not have. Warm, both pairs are taken tens of
// nanoseconds apart, a window an interrupt or preemption only rarely falls into.
struct Reading {
    uint64_t ticks;
    platform::ClockReading clock;
};

Reading readCounterAndClock() {
    (void)platform::wallClockNow();
    const uint64_t ticks = platform::readTimestampCounter();
    return {ticks, platform::wallClockNow()};
}

}  // namespace

void measureClockRate() {
    const Reading before = readCounterAndClock();
    platform::sleepMilliseconds(1000);
    const Reading after = readCounterAndClock();

    const auto ticks = static_cast<int64_t>(after.ticks - before.ticks);
    const int64_t elapsed = microsecondsBetween(before.clock, after.clock);
    // A counter or clock that went backwards or stood still measured nothing.
    if (ticks <= 0 || elapsed <= 0) {
        return;
    }
    // Rounded to a double before anything uses it: x87 arithmetic would keep
    // the quotient in an 80-bit register, and ghz would not be the stored
    // mhz divided by 1000.
    volatile double rounded = static_cast<double>(ticks) / static_cast<double>(elapsed);
    const double mhz = rounded;
    ProcInfo.mhz = mhz;
    if (mhz >= 1000.0) {
        ProcInfo.ghz = mhz / 1000.0;
    }
}

}  // namespace tarvix
