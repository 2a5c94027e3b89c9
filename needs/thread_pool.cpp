#include "thread_pool.h"

#include <atomic>
#include <thread>
#include <vector>

namespace tarvix::needs {

unsigned availableThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

void runEachIndex(size_t count, unsigned threads, const std::function<void(size_t)>& work) {
    if (threads <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i) {
            work(i);
        }
        return;
    }
    std::atomic<size_t> next{0};
    const auto drain = [&] {
        for (size_t i = next++; i < count; i = next++) {
            work(i);
        }
    };
    std::vector<std::thread> pool;
    const size_t extra = (count < threads ? count : threads) - 1;
    for (size_t t = 0; t < extra; ++t) {
        pool.emplace_back(drain);
    }
    drain();
    for (std::thread& thread : pool) {
        thread.join();
    }
}

}  // namespace tarvix::needs
