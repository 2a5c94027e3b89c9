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

// The leaf numbers of a dump that --save wrote, in order, a leaf with
// sub-leaves once; the hypervisor and Centaur leaves after the two ranges
// left out.
std::vector<uint32_t> savedLeafNumbers(const std::string& dump) {
    std::vector<uint32_t> leaves;
    for (const std::string& line : lines(dump)) {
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
    return leaves;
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
    EXPECT_EQ(savedLeafNumbers(readFile(dump)), wanted);

    // Standard output gets the same leaves (those naming the core that ran
    // the process aside: each run may be on another one).
    const ProcessResult toOutput = runTarvixInfo({"--save", "-"});
    EXPECT_EQ(toOutput.exitCode, 0) << toOutput.err;
    EXPECT_EQ(savedLeafNumbers(toOutput.out), wanted);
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
