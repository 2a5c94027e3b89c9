// tarvix-info --save: this processor's leaves and a loaded dump's, written
// as the dump format --load reads back.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

// The leaf numbers of each CPU of a dump that --save wrote, in order, a
// leaf with sub-leaves once; the hypervisor and Centaur leaves after the two
// ranges left out. One CPU has no section header; several have one each.
std::vector<std::vector<uint32_t>> savedLeafNumbersByCpu(const std::string& dump) {
    std::vector<std::vector<uint32_t>> cpus;
    for (const std::string& line : lines(dump)) {
        unsigned number = 0;
        if (sscanf(line.c_str(), "------[ CPUID Registers / Logical CPU #%u ]------", &number) == 1) {
            cpus.emplace_back();
            continue;
        }
        if (line.empty()) {
            continue;
        }
        if (cpus.empty()) {
            cpus.emplace_back();
        }
        std::vector<uint32_t>& leaves = cpus.back();
        unsigned leaf = 0;
        unsigned subLeaf = 0;
        char end = 0;
        const int fields =
            sscanf(line.c_str(), "CPUID %8X: %*8X-%*8X-%*8X-%*8X [SL %2X]%c", &leaf, &subLeaf, &end);
        EXPECT_TRUE(fields == 1 || fields == 2) << line;
        const uint32_t range = leaf & 0xFFFF0000u;
        if (range != 0x40000000u && range != 0xC0000000u &&
            (leaves.empty() || leaves.back() != leaf || fields == 1)) {
            leaves.push_back(leaf);
        }
    }
    return cpus;
}

std::vector<uint32_t> savedLeafNumbers(const std::string& dump) {
    const std::vector<std::vector<uint32_t>> cpus = savedLeafNumbersByCpu(dump);
    EXPECT_EQ(cpus.size(), 1u);
    return cpus.empty() ? std::vector<uint32_t>{} : cpus.front();
}

// The logical processors --detail says it read of this one.
size_t cpusRead() {
    const ProcessResult run = runTarvixInfo({"--detail", "--json", "--no-clock"});
    return jsonOf(run)["detail"].value("cpusRead", size_t{0});
}

TEST(TarvixInfo, SavedLeavesLoadAsThisProcessorDecodes) {
    const nlohmann::json live = jsonOf(runTarvixInfo({"--json", "--no-clock"}));
    EXPECT_EQ(live.value("source", ""), "this processor");
    const std::string dump = temporaryPath(".txt");
    const ProcessResult save = runTarvixInfo({"--save", dump});
    ASSERT_EQ(save.exitCode, 0) << save.err;
    EXPECT_EQ(save.out, "");
    EXPECT_EQ(decodeOf(jsonOf(runTarvixInfo({"--load", dump, "--json"}))), decodeOf(live));

    // Every standard leaf and every extended leaf up to the highest, in order.
    std::vector<uint32_t> wanted;
    for (uint32_t leaf = 0; leaf <= live["maxLeaf"].get<uint32_t>(); ++leaf) {
        wanted.push_back(leaf);
    }
    const uint32_t maxExtLeaf = live["maxExtLeaf"].get<uint32_t>();
    for (uint32_t leaf = 0x80000000u; leaf == 0x80000000u || leaf <= maxExtLeaf; ++leaf) {
        wanted.push_back(leaf);
    }
    // Every CPU this process may run on, each with all those leaves.
    const std::vector<std::vector<uint32_t>> cpus = savedLeafNumbersByCpu(readFile(dump));
    EXPECT_EQ(cpus.size(), cpusRead());
    for (const std::vector<uint32_t>& leaves : cpus) {
        EXPECT_EQ(leaves, wanted);
    }

    // Standard output gets the same leaves (those naming the core that ran
    // the process aside: each run may be on another one).
    const ProcessResult toOutput = runTarvixInfo({"--save", "-"});
    EXPECT_EQ(toOutput.exitCode, 0) << toOutput.err;
    EXPECT_EQ(savedLeafNumbersByCpu(toOutput.out), cpus);
}

TEST(TarvixInfo, ConvertsALoadedDumpToItsOwnFormat) {
    const std::string fixture = std::string(TARVIX_DUMP_DIR) + "/x86info_k6_3_sharptooth.txt";
    const ProcessResult saved = runTarvixInfo({"--load", fixture, "--save", "-"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(decodeOf(jsonOf(runTarvixInfo({"--load", "-", "--json"}, saved.out))),
              decodeOf(jsonOf(runTarvixInfo({"--load", fixture, "--json"}))));
}

// A dump's garbage limit is capped as this processor's would be, and the
// leaves the dump lacks below it stay absent rather than saved as zeros.
TEST(TarvixInfo, SaysWhenItCapsAGarbageLeafLimit) {
    const ProcessResult saved = runTarvixInfo(
        {"--load", "-", "--save", "-"},
        "CPUID 00000000: 7FFFFFFF-756E6547-6C65746E-49656E69\n"
        "CPUID 00000001: 00000F13-0001080A-00000000-3FEBFBFF\n"
        "CPUID 00000100: 00000001-00000002-00000003-00000004\n"
        "CPUID 80000000: FFFFFFFF-00000000-00000000-00000000\n");
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(savedLeafNumbers(saved.out), (std::vector<uint32_t>{0, 1, 0x80000000u}));
    EXPECT_EQ(saved.err,
              "tarvix-info: leaf 00000000 names 7FFFFFFF as the highest; saving up to 000000FF\n"
              "tarvix-info: leaf 80000000 names FFFFFFFF as the highest; saving up to 800000FF\n");
}

}  // namespace
}  // namespace tarvix::testing
