// The system's side of the CPUs as the real system answers it: a thread
// told to leave a CPU runs anywhere but there, and stays where it is when
// that CPU is all it may use.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/system.h"

namespace tarvix::testing {
namespace {

// Windows keeps a process's mask apart from its threads': allowedCpus gives the process's.
#if !defined(_WIN32)
std::vector<uint32_t> allowedNow() {
    std::vector<uint32_t> cpus(system::mostCpus);
    cpus.resize(system::allowedCpus(cpus.data(), cpus.size()));
    return cpus;
}

TEST(SystemCpus, AThreadLeavesTheCpuItIsToldToWhereItMayRunOnAnother) {
    std::thread([] {
        const std::vector<uint32_t> before = allowedNow();
        const uint32_t cpu = system::currentCpu();
        ASSERT_NE(std::find(before.begin(), before.end(), cpu), before.end());
        system::leaveCpu(static_cast<uint32_t>(system::mostCpus));
        EXPECT_EQ(allowedNow(), before);
        system::leaveCpu(cpu);
        std::vector<uint32_t> expected = before;
        if (before.size() > 1) {
            expected.erase(std::find(expected.begin(), expected.end(), cpu));
        }
        EXPECT_EQ(allowedNow(), expected);
    }).join();
}
#endif

}  // namespace
}  // namespace tarvix::testing
