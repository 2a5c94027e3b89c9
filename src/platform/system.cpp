#include "platform/system.h"

#include <stdio.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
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

// A thread's job on Linux: pinned by itself, where it starts, so that the
// threads move at once, each on its own, rather than one after another as
// the starting thread would set each one's affinity and wait for the move.
struct PinnedJob {
    Job job;
    uint32_t cpu;
    bool pinned;
};

void* runJob(void* argument) {
    PinnedJob* pinned = static_cast<PinnedJob*>(argument);
    CpuMask mask{};
    CPU_SET_S(pinned->cpu, sizeof mask, mask.sets);
    pinned->pinned = sched_setaffinity(0, sizeof mask, mask.sets) == 0;
    if (pinned->pinned) {
        pinned->job.work(pinned->job.context, pinned->job.place);
    }
    return nullptr;
}

}  // namespace

bool runOnEach(const uint32_t* cpus, size_t count, void (*work)(void* context, size_t place),
               void* context, bool* ran) {
    // A bounded number of threads at a time, their stacks small and mapped
    // together before any starts, each above a page no access may touch:
    // mapping a stack while other threads run would interrupt every CPU they
    // ran on to flush its address translations. A machine of thousands of
    // CPUs is read in turns.
    constexpr size_t atOnce = 64;
    constexpr size_t stackBytes = 256 * 1024;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    bool any = false;
    for (size_t first = 0; first < count; first += atOnce) {
        const size_t threads = count - first < atOnce ? count - first : atOnce;
        for (size_t place = first; place < first + threads; ++place) {
            ran[place] = false;
        }
        void* stacks = mmap(nullptr, threads * stackBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (stacks == MAP_FAILED) {
            continue;
        }
        PinnedJob jobs[atOnce];
        pthread_t started[atOnce];
        bool running[atOnce] = {};
        // Every guard page before any thread runs, for the same reason.
        bool guarded[atOnce] = {};
        for (size_t slot = 0; slot < threads; ++slot) {
            guarded[slot] =
                mprotect(static_cast<char*>(stacks) + slot * stackBytes, page, PROT_NONE) == 0;
        }
        for (size_t slot = 0; slot < threads; ++slot) {
            char* stack = static_cast<char*>(stacks) + slot * stackBytes;
            const size_t place = first + slot;
            jobs[slot] = PinnedJob{Job{work, context, place}, cpus[place], false};
            pthread_attr_t attributes;
            if (cpus[place] >= mostCpus || !guarded[slot] || pthread_attr_init(&attributes) != 0) {
                continue;
            }
            running[slot] = pthread_attr_setstack(&attributes, stack + page, stackBytes - page) == 0 &&
                            pthread_create(&started[slot], &attributes, runJob, &jobs[slot]) == 0;
            pthread_attr_destroy(&attributes);
        }
        for (size_t slot = 0; slot < threads; ++slot) {
            if (running[slot]) {
                pthread_join(started[slot], nullptr);
                ran[first + slot] = jobs[slot].pinned;
                any = any || jobs[slot].pinned;
            }
        }
        munmap(stacks, threads * stackBytes);
    }
    return any;
}
#endif

#if defined(_WIN32)
uint32_t currentCpu() {
    return static_cast<uint32_t>(GetCurrentProcessorNumber());
}

void leaveCpu(uint32_t cpu) {
    DWORD_PTR process = 0;
    DWORD_PTR systemMask = 0;
    if (cpu >= sizeof process * 8 || !GetProcessAffinityMask(GetCurrentProcess(), &process, &systemMask)) {
        return;
    }
    const DWORD_PTR others = process & ~(DWORD_PTR{1} << cpu);
    if (others != 0) {
        SetThreadAffinityMask(GetCurrentThread(), others);
    }
}
#else
uint32_t currentCpu() {
    const int cpu = sched_getcpu();
    return cpu >= 0 && static_cast<size_t>(cpu) < mostCpus ? static_cast<uint32_t>(cpu)
                                                           : static_cast<uint32_t>(mostCpus);
}

void leaveCpu(uint32_t cpu) {
    CpuMask mask{};
    if (cpu >= mostCpus || sched_getaffinity(0, sizeof mask, mask.sets) != 0 ||
        !CPU_ISSET_S(cpu, sizeof mask, mask.sets)) {
        return;
    }
    CPU_CLR_S(cpu, sizeof mask, mask.sets);
    if (CPU_COUNT_S(sizeof mask, mask.sets) > 0) {
        sched_setaffinity(0, sizeof mask, mask.sets);
    }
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
