// The real processor and system: the identification instruction and the
// time-stamp counter through the compiler's intrinsics, the clock, sleep and
// heap of the operating system. Inline, so that the library's seam and the
// replay's live fallback share one copy without a call between them.
#pragma once

#include <stdlib.h>

#include "platform/platform.h"

#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#include <x86intrin.h>
#endif

#if defined(_WIN32)
// Only the core of windows.h, without its min and max macros; the two
// switches are taken back afterwards unless the includer set them.
#if !defined(WIN32_LEAN_AND_MEAN)
#define WIN32_LEAN_AND_MEAN
#define TARVIX_UNDEFINE_LEAN_AND_MEAN
#endif
#if !defined(NOMINMAX)
#define NOMINMAX
#define TARVIX_UNDEFINE_NOMINMAX
#endif
#include <windows.h>
#if defined(TARVIX_UNDEFINE_LEAN_AND_MEAN)
#undef WIN32_LEAN_AND_MEAN
#undef TARVIX_UNDEFINE_LEAN_AND_MEAN
#endif
#if defined(TARVIX_UNDEFINE_NOMINMAX)
#undef NOMINMAX
#undef TARVIX_UNDEFINE_NOMINMAX
#endif
#else
#include <errno.h>
#include <time.h>
#endif

namespace tarvix::hardware {

inline platform::CpuidLeaf queryCpuid(uint32_t leaf) {
#if defined(_MSC_VER)
    int registers[4];
    __cpuidex(registers, static_cast<int>(leaf), 0);
    return {static_cast<uint32_t>(registers[0]), static_cast<uint32_t>(registers[1]),
            static_cast<uint32_t>(registers[2]), static_cast<uint32_t>(registers[3])};
#else
    // Not __get_cpuid: the caller decides which leaves exist.
    platform::CpuidLeaf answer{};
    __cpuid_count(leaf, 0, answer.eax, answer.ebx, answer.ecx, answer.edx);
    return answer;
#endif
}

inline platform::ClockReading wallClockNow();

// Each counter reading is paired with the clock reading that follows it, so the
// clock is read once first: the first reading in a process binds and maps the
// clock's code and data, and one after a sleep finds them out of the caches
// and TLB, each a few microseconds between counter and clock that the other
// pair does not have. Warm, both pairs are taken tens of nanoseconds apart, a
// window an interrupt or preemption only rarely falls into.
inline uint64_t readTimestampCounter() {
    (void)wallClockNow();
    return __rdtsc();
}

// Monotonic, so that time synchronisation stepping the wall clock during the
// measurement's sleep cannot skew the rate.
#if defined(_WIN32)
// The performance counter, not the system time: GetSystemTimeAsFileTime moves
// in ticks 10 to 16 ms apart, up to 1.6% of the one-second measurement.
inline platform::ClockReading wallClockNow() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const int64_t seconds = now.QuadPart / frequency.QuadPart;
    const int64_t remainder = now.QuadPart % frequency.QuadPart;
    return {static_cast<int32_t>(seconds),
            static_cast<int32_t>(remainder * 1000000 / frequency.QuadPart)};
}

inline void sleepMilliseconds(uint32_t milliseconds) {
    Sleep(milliseconds);
}
#else
// The raw clock: the kernel's clock source at its calibrated rate, untouched
// by time synchronisation. CLOCK_MONOTONIC runs at the rate NTP sets, and while
// it slews out an offset that rate is off by up to 500 ppm (chrony slews
// faster still), all of it in a one-second measurement; with the counter as
// clock source the raw clock counts exactly the kernel's counter frequency.
inline platform::ClockReading wallClockNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return {static_cast<int32_t>(now.tv_sec), static_cast<int32_t>(now.tv_nsec / 1000)};
}

inline void sleepMilliseconds(uint32_t milliseconds) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal cuts nanosleep short; sleep out the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
#endif

inline void* allocateMemory(size_t size) {
    return malloc(size);
}

inline void releaseMemory(void* block) {
    free(block);
}

}  // namespace tarvix::hardware
