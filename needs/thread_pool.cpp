#include "thread_pool.h"

#include <atomic>
#include <thread>
#include <vector>

namespace tarvix::needs {

unsigned availableThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

unsigned lanesFor(size_t count, unsigned threads) {
    if (threads <= 1 || count <= 1) {
        return 1;
    }
    return count < threads ? static_cast<unsigned>(count) : threads;
}

void runEachIndex(size_t count, unsigned threads, const std::function<void(size_t index, unsigned lane)>& work) {
    const unsigned lanes = lanesFor(count, threads);
    if (lanes == 1) {
        for (size_t i = 0; i < count; ++i) {
            work(i, 0);
        }
        return;
    }
    std::atomic<size_t> next{0};
    const auto drain = [&](unsigned lane) {
        for (size_t i = next++; i < count; i = next++) {
            work(i, lane);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned lane = 1; lane < lanes; ++lane) {
        pool.emplace_back(drain, lane);
    }
    drain(0);
    for (std::thread& thread : pool) {
        thread.join();
    }
}

}  // namespace tarvix::needs
