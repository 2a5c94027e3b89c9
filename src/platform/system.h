// The operating system's side of this machine's CPUs, for the reading of
// every logical processor (the tools', the detail library's counts): which
// CPUs this thread may run on, running work on each of them, and the small
// files (/sys, /proc, the cgroup's) that describe them. Not the first
// library's: it asks the processor alone.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tarvix::system {

// The most CPUs asked about: Linux on x86 supports no more (MAXSMP's NR_CPUS).
constexpr size_t mostCpus = 8192;

// The CPUs this thread may run on, by the system's numbers, lowest first, up
// to capacity; how many were given, 0 when the system does not say.
size_t allowedCpus(uint32_t* cpus, size_t capacity);

// Runs work(context, place) once for each CPU of the list, each on a thread
// of its own started on that CPU alone, all at once, and waits for them:
// the caller's own affinity is never changed. ran[place] says whether the
// thread could start there (not on a CPU gone offline); false when no
// thread could be started at all.
bool runOnEach(const uint32_t* cpus, size_t count, void (*work)(void* context, size_t place),
               void* context, bool* ran);

// The CPU the calling thread runs on now; mostCpus when the system does not
// say.
uint32_t currentCpu();

// Keeps the calling thread off the CPU from now on, where it may run on
// another. A thread started to work beside the one that started it may be
// placed on that one's CPU, and runs first there, holding it up until it
// ends or is moved.
void leaveCpu(uint32_t cpu);

// A small text file, up to capacity - 1 bytes and a NUL; false when it
// cannot be read.
bool readSmallFile(const char* path, char* text, size_t capacity);

}  // namespace tarvix::system
