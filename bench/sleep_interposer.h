// The library's one-second sleep, taken out for the cost rounds. libtarvix
// sleeps with nanosleep; this executable exports a nanosleep of its own,
// which the library's call binds to ahead of the C library's: it returns at
// once while a SleepsTakenOut lives and otherwise forwards.
#pragma once

namespace bench {

class SleepsTakenOut {
public:
    SleepsTakenOut();
    ~SleepsTakenOut();
    SleepsTakenOut(const SleepsTakenOut&) = delete;
    SleepsTakenOut& operator=(const SleepsTakenOut&) = delete;
};

// How many sleeps returned at once so far.
unsigned long sleepsTakenOut();

// False when the C library's nanosleep is not to be found.
bool realSleepFound();

}  // namespace bench
