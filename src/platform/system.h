// The operating system's side of this machine's CPUs, for the tools'
// reading of every logical processor: which CPUs this thread may run on,
// moving it to one of them, and the small files (/sys, /proc, the cgroup's)
// that describe them. Not the library's: it asks the processor alone.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tarvix::system {

// The most CPUs asked about: Linux on x86 supports no more (MAXSMP's NR_CPUS).
constexpr size_t mostCpus = 8192;

// The CPUs this thread may run on, by the system's numbers, lowest first, up
// to capacity; how many were given, 0 when the system does not say.
size_t allowedCpus(uint32_t* cpus, size_t capacity);

// Lets this thread run on the given CPUs only (one, to read it; all of
// allowedCpus' list, to restore); false when the system refuses, as for a
// CPU gone offline.
bool runOn(const uint32_t* cpus, size_t count);

// A small text file, up to capacity - 1 bytes and a NUL; false when it
// cannot be read.
bool readSmallFile(const char* path, char* text, size_t capacity);

}  // namespace tarvix::system
