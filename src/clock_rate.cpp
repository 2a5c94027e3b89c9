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
    (void)platform::monotonicClockNow();
    const uint64_t ticks = platform::readTimestampCounter();
    return {ticks, platform::monotonicClockNow()};
}

}  // namespace

ClockInterval measureClockInterval() {
    const Reading before = readCounterAndClock();
    platform::sleepMilliseconds(1000);
    const Reading after = readCounterAndClock();
    return {static_cast<int64_t>(after.ticks - before.ticks),
            microsecondsBetween(before.clock, after.clock)};
}

double clockRateMhz(const ClockInterval& interval) {
    // A counter or clock that went backwards or stood still measured nothing.
    if (interval.ticks <= 0 || interval.microseconds <= 0) {
        return 0.0;
    }
    // Rounded to a double before anything uses it: x87 arithmetic would keep
    // the quotient in an 80-bit register, and ghz would not be the stored
    // mhz divided by 1000.
    volatile double rounded =
        static_cast<double>(interval.ticks) / static_cast<double>(interval.microseconds);
    return rounded;
}

}  // namespace tarvix
