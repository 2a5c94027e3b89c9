// Work spread over the processor's cores: each index run once, on up to
// the given number of threads, in no particular order (callers keep each
// index's result apart, so that the outcome is the one-thread outcome).
// Each call is told its lane, the thread's number from 0: two calls with
// the same lane never run at once, so a lane's totals need no lock.
#pragma once

#include <stddef.h>

#include <functional>

namespace tarvix::needs {

// The cores this process may use, at least 1.
unsigned availableThreads();

// The number of lanes runEachIndex uses for count indexes.
unsigned lanesFor(size_t count, unsigned threads);

void runEachIndex(size_t count, unsigned threads, const std::function<void(size_t index, unsigned lane)>& work);

}  // namespace tarvix::needs
