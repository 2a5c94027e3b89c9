#include "sleep_interposer.h"

#include <dlfcn.h>
#include <time.h>

#include <atomic>

namespace {

using Nanosleep = int (*)(const timespec*, timespec*);
const auto realNanosleep = reinterpret_cast<Nanosleep>(dlsym(RTLD_NEXT, "nanosleep"));
std::atomic<bool> sleepsReturnAtOnce{false};
std::atomic<unsigned long> sleepsReturned{0};

}  // namespace

extern "C" int nanosleep(const timespec* request, timespec* remaining) {
    if (sleepsReturnAtOnce) {
        ++sleepsReturned;
        return 0;
    }
    return realNanosleep(request, remaining);
}

namespace bench {

SleepsTakenOut::SleepsTakenOut() {
    sleepsReturnAtOnce = true;
}

SleepsTakenOut::~SleepsTakenOut() {
    sleepsReturnAtOnce = false;
}

unsigned long sleepsTakenOut() {
    return sleepsReturned;
}

bool realSleepFound() {
    return realNanosleep != nullptr;
}

}  // namespace bench
