#include "platform/system.h"

#include <stdio.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1
#include <windows.h>
#else
#include <pthread.h>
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

#endif

namespace {

struct Job {
    void (*work)(void* context, size_t place);
    void* context;
    size_t place;
};

}  // namespace

#if defined(_WIN32)
namespace {

DWORD WINAPI runJob(void* argument) {
    const Job* job = static_cast<const Job*>(argument);
    job->work(job->context, job->place);
    return 0;
}

}  // namespace

bool runOnEach(const uint32_t* cpus, size_t count, void (*work)(void* context, size_t place),
               void* context, bool* ran) {
    // At most 64 at a time: WaitForMultipleObjects' limit.
    constexpr size_t atOnce = 64;
    bool any = false;
    for (size_t first = 0; first < count; first += atOnce) {
        Job jobs[atOnce];
        HANDLE threads[atOnce];
        DWORD started = 0;
        for (size_t place = first; place < count && place < first + atOnce; ++place) {
            jobs[started] = Job{work, context, place};
            HANDLE thread = cpus[place] < sizeof(DWORD_PTR) * 8
                                ? CreateThread(nullptr, 0, runJob, &jobs[started], CREATE_SUSPENDED, nullptr)
                                : nullptr;
            ran[place] = thread != nullptr &&
                         SetThreadAffinityMask(thread, DWORD_PTR{1} << cpus[place]) != 0;
            if (thread != nullptr && !ran[place]) {
                TerminateThread(thread, 0);
                CloseHandle(thread);
                continue;
            }
            if (thread != nullptr) {
                ResumeThread(thread);
                threads[started++] = thread;
            }
        }
        WaitForMultipleObjects(started, threads, TRUE, INFINITE);
        for (DWORD at = 0; at < started; ++at) {
            CloseHandle(threads[at]);
        }
        any = any || started > 0;
    }
    return any;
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
    // Stops after the set's last CPU rather than testing all of mostCpus.
    const size_t inSet = static_cast<size_t>(CPU_COUNT_S(sizeof mask, mask.sets));
    size_t given = 0;
    for (uint32_t cpu = 0; cpu < mostCpus && given < capacity && given < inSet; ++cpu) {
        if (CPU_ISSET_S(cpu, sizeof mask, mask.sets)) {
            cpus[given++] = cpu;
        }
    }
    return given;
}

namespace {

void* runJob(void* argument) {
    const Job* job = static_cast<const Job*>(argument);
    job->work(job->context, job->place);
    return nullptr;
}

}  // namespace

bool runOnEach(const uint32_t* cpus, size_t count, void (*work)(void* context, size_t place),
               void* context, bool* ran) {
    // A bounded number of threads at a time, their stacks small: a machine
    // of thousands of CPUs is read in turns.
    constexpr size_t atOnce = 64;
    constexpr size_t stackBytes = 256 * 1024;
    bool any = false;
    for (size_t first = 0; first < count; first += atOnce) {
        Job jobs[atOnce];
        pthread_t threads[atOnce];
        bool started[atOnce] = {};
        for (size_t place = first; place < count && place < first + atOnce; ++place) {
            const size_t slot = place - first;
            jobs[slot] = Job{work, context, place};
            CpuMask mask{};
            pthread_attr_t attributes;
            ran[place] = false;
            if (cpus[place] >= mostCpus || pthread_attr_init(&attributes) != 0) {
                continue;
            }
            CPU_SET_S(cpus[place], sizeof mask, mask.sets);
            // Started there, never moved there: no migration to wait for.
            started[slot] = pthread_attr_setaffinity_np(&attributes, sizeof mask, mask.sets) == 0 &&
                            pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                            pthread_create(&threads[slot], &attributes, runJob, &jobs[slot]) == 0;
            pthread_attr_destroy(&attributes);
        }
        for (size_t place = first; place < count && place < first + atOnce; ++place) {
            if (started[place - first]) {
                pthread_join(threads[place - first], nullptr);
                ran[place] = true;
                any = true;
            }
        }
    }
    return any;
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
