// The life cycle hosts go through: load, probe, read, release, start again.
#include <iterator>

#include "support/probe_fixture.h"
#include "support/probed_leaves.h"

namespace tarvix::testing {
namespace {

constexpr uint32_t tscAndFpu = 1u << 4 | 1u << 0;

// An Intel processor with a brand string, extended features and a counter
// that runs at 2500 MHz over the one-second sleep.
class LibraryStateTest : public ProbeTest {
protected:
    void SetUp() override {
        ProbeTest::SetUp();
        seam::Script script;
        script.processor = processor({vendorLeaf("GenuineIntel", 2),
                                         {1, {0x000906EA, 0, 1u << 0, tscAndFpu}},
                                         {0x80000000, {0x80000004, 0, 0, 0}},
                                         {0x80000001, {0, 0, 1u << 0, 1u << 29}}});
        addBrandLeaves(*script.processor, "  Intel(R) Core(TM) i7");
        script.time = seam::ScriptedTime{{0, 2500000000u}, {{10, 0}, {10, 0}, {11, 0}, {11, 0}}};
        seam::install(script);
    }
};

TEST_F(LibraryStateTest, ProbeWithoutLibStartMatchesProbeWithIt) {
    getCPUInfo();
    const ProcInfoRec withoutStart = ProcInfo;
    const std::vector<std::string> capsWithoutStart = capNames();
    EXPECT_EQ(libStarted, 1);

    lib_shutdown();
    ProcInfo = ProcInfoRec{};
    libStarted = 0;
    seam::install(seam::script());
    lib_start();
    getCPUInfo();

    expectSameRecord(ProcInfo, withoutStart);
    EXPECT_EQ(capNames(), capsWithoutStart);
}

TEST_F(LibraryStateTest, ReleaseEmptiesTheListAndKeepsTheRecord) {
    getCPUInfo();
    ASSERT_EQ(capNames(), (std::vector<std::string>{"fpu", "tsc", "pni", "lm", "lahf_lm"}));
    const ProcInfoRec probed = ProcInfo;

    lib_shutdown();

    EXPECT_EQ(numCaps, 0);
    EXPECT_EQ(ProcCaps, nullptr);
    EXPECT_EQ(libStarted, 1);
    expectSameRecord(ProcInfo, probed);
    EXPECT_STREQ(ProcInfo.modelName, "Intel(R) Core(TM) i7");
    EXPECT_EQ(ProcInfo.mhz, 2500.0);
    EXPECT_EQ(seam::observed().blocksInUse, 0u);
}

TEST_F(LibraryStateTest, SecondProbeAppendsASecondRunNumberedOn) {
    getCPUInfo();
    const int32_t firstRun = numCaps;
    seam::install(seam::script());
    getCPUInfo();

    ASSERT_EQ(numCaps, 2 * firstRun);
    for (int32_t index = 0; index < numCaps; ++index) {
        const ProcCap entry = getCap(index);
        EXPECT_EQ(entry.index, index);
        EXPECT_STREQ(entry.name, getCap(index % firstRun).name);
    }
}

TEST_F(LibraryStateTest, ProbeAfterReleaseSkipsTheResetAndNumbersFromZero) {
    getCPUInfo();
    lib_shutdown();
    // The second processor has no brand string and no counter: the first
    // probe's name and clock rate stay, since no reset runs in between.
    seam::installProcessor(processor({vendorLeaf("GenuineIntel"), {1, {0x00000683, 2, 0, 1}}}));
    getCPUInfo();

    EXPECT_STREQ(ProcInfo.modelName, "Intel(R) Core(TM) i7");
    EXPECT_EQ(ProcInfo.mhz, 2500.0);
    EXPECT_EQ(capNames(), (std::vector<std::string>{"fpu", "lm", "lahf_lm"}));
    EXPECT_EQ(getCap(0).index, 0);
}

TEST_F(LibraryStateTest, LibStartAfterReleaseResetsOnlyThePerProbeFields) {
    getCPUInfo();
    lib_shutdown();
    const ProcInfoRec probed = ProcInfo;

    lib_start();

    EXPECT_EQ(ProcInfo.modelName, nullptr);
    EXPECT_EQ(ProcInfo.mhz, 0.0);
    EXPECT_EQ(ProcInfo.ghz, 0.0);
    EXPECT_EQ(ProcInfo.extFeaturesEdx, 0u);
    EXPECT_EQ(ProcInfo.extFeaturesEcx, 0u);
    EXPECT_STREQ(ProcInfo.vendor, probed.vendor);
    EXPECT_STREQ(ProcInfo.brandString, probed.brandString);
    EXPECT_EQ(ProcInfo.maxLeaf, probed.maxLeaf);
    EXPECT_EQ(ProcInfo.maxExtLeaf, probed.maxExtLeaf);
    EXPECT_EQ(ProcInfo.family, 6);
    EXPECT_EQ(ProcInfo.model, 158u);
    EXPECT_EQ(ProcInfo.stepping, 10u);
}

TEST_F(LibraryStateTest, ProbeAsksOnlyForTheLeavesItReadsInOrderAndSleepsOneSecond) {
    getCPUInfo();
    EXPECT_EQ(seam::observed().queriedLeaves,
              std::vector<uint32_t>(std::begin(probedLeaves), std::end(probedLeaves)));
    EXPECT_EQ(seam::observed().sleeps, std::vector<uint32_t>{1000});
}

}  // namespace
}  // namespace tarvix::testing
