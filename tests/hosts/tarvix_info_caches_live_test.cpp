// tarvix-info --detail's caches and online count on this machine against
// what the kernel shows of them.
#include <gtest/gtest.h>

#if defined(__linux__) && !defined(TARVIX_SANITIZED)
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

std::string firstLineOf(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// "L2 unified 512 KiB 8-way 64 B", as both sides describe a cache.
std::string describe(const std::string& level, const std::string& type, uint32_t sizeKiB,
                     const std::string& ways, const std::string& lineBytes) {
    return "L" + level + " " + type + " " + std::to_string(sizeKiB) + " KiB " + ways + "-way " +
           lineBytes + " B";
}

// The kernel's caches of one processor, from its cache/index* folders.
std::vector<std::string> kernelCaches(const std::filesystem::path& folder) {
    std::vector<std::string> caches;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("index", 0) != 0) {
            continue;
        }
        std::string type = firstLineOf(entry.path() / "type");
        type[0] = static_cast<char>(tolower(type[0]));
        // Sizes are written "32K".
        const uint32_t sizeKiB = static_cast<uint32_t>(std::stoul(firstLineOf(entry.path() / "size")));
        caches.push_back(describe(firstLineOf(entry.path() / "level"), type, sizeKiB,
                                  firstLineOf(entry.path() / "ways_of_associativity"),
                                  firstLineOf(entry.path() / "coherency_line_size")));
    }
    std::sort(caches.begin(), caches.end());
    return caches;
}

TEST(TarvixInfoCaches, AreTheCachesTheKernelShowsForTheProcessorThatRanIt) {
    const std::filesystem::path folder = "/sys/devices/system/cpu/cpu0/cache";
    if (!std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << "the kernel shows no caches";
    }
    // On a hybrid processor each core type has caches of its own: run
    // tarvix-info where the kernel's cpu0 is, when this process may.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (!CPU_ISSET(0, &allowed)) {
        GTEST_SKIP() << "this process may not run on cpu0";
    }
    cpu_set_t cpu0;
    CPU_ZERO(&cpu0);
    CPU_SET(0, &cpu0);
    ASSERT_EQ(sched_setaffinity(0, sizeof cpu0, &cpu0), 0);
    const ProcessResult run = runInfo({"--detail", "--json", "--no-clock"});
    sched_setaffinity(0, sizeof allowed, &allowed);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json detail = nlohmann::json::parse(run.out)["detail"];

    std::vector<std::string> ours;
    for (const nlohmann::json& cache : detail["caches"]) {
        ours.push_back(describe(std::to_string(cache["level"].get<uint32_t>()),
                                cache["type"].get<std::string>(),
                                cache["sizeKiB"].get<uint32_t>(),
                                std::to_string(cache["ways"].get<uint32_t>()),
                                std::to_string(cache["lineBytes"].get<uint32_t>())));
    }
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, kernelCaches(folder));
}

TEST(TarvixInfoCaches, OnlineCountIsTheKernelsOnlineList) {
    const ProcessResult run = runInfo({"--detail", "--json", "--no-clock"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json topology = nlohmann::json::parse(run.out)["detail"]["topology"];
    // "0-3,8-11": ranges and single processors.
    uint32_t online = 0;
    std::istringstream ranges(firstLineOf("/sys/devices/system/cpu/online"));
    for (std::string range; std::getline(ranges, range, ',');) {
        const size_t dash = range.find('-');
        online += dash == std::string::npos
                      ? 1
                      : std::stoul(range.substr(dash + 1)) - std::stoul(range.substr(0, dash)) + 1;
    }
    EXPECT_EQ(topology.value("online", 0u), online);
    EXPECT_EQ(online, static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
}

}  // namespace
}  // namespace tarvix::testing
#endif
