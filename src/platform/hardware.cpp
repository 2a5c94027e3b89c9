#include "platform/hardware.h"

#include <cpuid.h>
#include <stdlib.h>
#include <x86intrin.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
// The value libstdc++'s headers give it: a different one would warn.
#define NOMINMAX 1
#include <windows.h>
#else
#include <errno.h>
#include <time.h>
#endif
#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tarvix::hardware {

bool hasIdentificationInstruction() {
#if defined(__x86_64__)
    return true;
#else
    // A processor has CPUID when software can toggle the ID flag (bit 21)
    // of EFLAGS; the flags are restored afterwards.
    constexpr uint32_t idFlag = 1u << 21;
    uint32_t original = 0;
    uint32_t toggled = 0;
    __asm__ volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl %2, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl"
        : "=&r"(original), "=&r"(toggled)
        : "i"(idFlag)
        : "cc");
    return ((original ^ toggled) & idFlag) != 0;
#endif
}

platform::CpuidLeaf queryCpuid(uint32_t leaf) {
    return queryCpuid(leaf, 0);
}

platform::CpuidLeaf queryCpuid(uint32_t leaf, uint32_t subLeaf) {
    // Not __get_cpuid: the caller decides which leaves exist.
    platform::CpuidLeaf answer{};
    __cpuid_count(leaf, subLeaf, answer.eax, answer.ebx, answer.ecx, answer.edx);
    return answer;
}

uint64_t readTimestampCounter() {
    return __rdtsc();
}

uint64_t readEnabledStates() {
    uint32_t low = 0;
    uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
}

// Monotonic, so that time synchronisation stepping the wall clock during the
// measurement's sleep cannot skew the rate.
#if defined(_WIN32)
// The performance counter, not the system time: GetSystemTimeAsFileTime moves
// in ticks 10 to 16 ms apart, up to 1.6% of the one-second measurement.
platform::ClockReading monotonicClockNow() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const int64_t seconds = now.QuadPart / frequency.QuadPart;
    const int64_t remainder = now.QuadPart % frequency.QuadPart;
    return {static_cast<int32_t>(seconds),
            static_cast<int32_t>(remainder * 1000000 / frequency.QuadPart)};
}

void sleepMilliseconds(uint32_t milliseconds) {
    Sleep(milliseconds);
}
#else
// The raw clock: the kernel's clock source at its calibrated rate, untouched
// by time synchronisation. CLOCK_MONOTONIC runs at the rate NTP sets, and while
// it slews out an offset that rate is off by up to 500 ppm (chrony slews
// faster still), all of it in a one-second measurement; with the counter as
// clock source the raw clock counts exactly the kernel's counter frequency.
platform::ClockReading monotonicClockNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return {static_cast<int32_t>(now.tv_sec), static_cast<int32_t>(now.tv_nsec / 1000)};
}

void sleepMilliseconds(uint32_t milliseconds) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal cuts nanosleep short; sleep out the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
#endif

bool readStatePermissions(uint64_t& permitted, uint64_t& requestable) {
#if defined(__linux__) && defined(SYS_arch_prctl)
    // The kernel's arch/x86/include/uapi/asm/prctl.h; asked, never requested.
    constexpr int getSupportedStates = 0x1021;   // ARCH_GET_XCOMP_SUPP
    constexpr int getPermittedStates = 0x1022;   // ARCH_GET_XCOMP_PERM
    unsigned long long supported = 0;
    unsigned long long granted = 0;
    if (syscall(SYS_arch_prctl, getSupportedStates, &supported) != 0 ||
        syscall(SYS_arch_prctl, getPermittedStates, &granted) != 0) {
        return false;
    }
    permitted = granted;
    requestable = supported;
    return true;
#else
    (void)permitted;
    (void)requestable;
    return false;
#endif
}

void* allocateMemory(size_t size) {
    return malloc(size);
}

void releaseMemory(void* block) {
    free(block);
}

}  // namespace tarvix::hardware
