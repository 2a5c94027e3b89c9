// Work spread over the processor's cores: each index run once, on up to
// the given number of threads, in no particular order (callers keep each
// index's result apart, so that the outcome is the one-thread outcome).
#pragma once

#include <stddef.h>

#include <functional>

namespace tarvix::needs {

// The cores this process may use, at least 1.
unsigned availableThreads();

void runEachIndex(size_t count, unsigned threads, const std::function<void(size_t)>& work);

}  // namespace tarvix::needs
