#include "platform/system.h"

#include <stdio.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1
#include <windows.h>
#else
#include <sched.h>
#endif

namespace tarvix::system {

#if defined(_WIN32)
// One processor group of up to 64 CPUs: the process's affinity mask.
size_t allowedCpus(uint32_t* cpus, size_t capacity) {
    DWORD_PTR process = 0;
    DWORD_PTR systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &systemMask)) {
        return 0;
    }
    size_t given = 0;
    for (uint32_t cpu = 0; cpu < sizeof process * 8 && given < capacity; ++cpu) {
        if ((process >> cpu) & 1u) {
            cpus[given++] = cpu;
        }
    }
    return given;
}

bool runOn(const uint32_t* cpus, size_t count) {
    DWORD_PTR mask = 0;
    for (size_t at = 0; at < count; ++at) {
        if (cpus[at] < sizeof mask * 8) {
            mask |= DWORD_PTR{1} << cpus[at];
        }
    }
    return mask != 0 && SetThreadAffinityMask(GetCurrentThread(), mask) != 0;
}
#else
namespace {

// A set as large as the system may have CPUs, on the stack: no allocation.
struct CpuMask {
    cpu_set_t sets[mostCpus / CPU_SETSIZE];
};

}  // namespace

size_t allowedCpus(uint32_t* cpus, size_t capacity) {
    CpuMask mask{};
    if (sched_getaffinity(0, sizeof mask, mask.sets) != 0) {
        return 0;
    }
    size_t given = 0;
    for (uint32_t cpu = 0; cpu < mostCpus && given < capacity; ++cpu) {
        if (CPU_ISSET_S(cpu, sizeof mask, mask.sets)) {
            cpus[given++] = cpu;
        }
    }
    return given;
}

bool runOn(const uint32_t* cpus, size_t count) {
    CpuMask mask{};
    for (size_t at = 0; at < count; ++at) {
        if (cpus[at] < mostCpus) {
            CPU_SET_S(cpus[at], sizeof mask, mask.sets);
        }
    }
    // The calling thread, not the process: other threads keep theirs.
    return count > 0 && sched_setaffinity(0, sizeof mask, mask.sets) == 0;
}
#endif

bool readSmallFile(const char* path, char* text, size_t capacity) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr || capacity == 0) {
        if (file != nullptr) {
            fclose(file);
        }
        return false;
    }
    const size_t got = fread(text, 1, capacity - 1, file);
    const bool failed = ferror(file) != 0;
    fclose(file);
    text[got] = '\0';
    return !failed;
}

}  // namespace tarvix::system
