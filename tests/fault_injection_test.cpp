// A failing heap at every append of a real processor's probe, and the heap
// over many probe and release cycles.
#include "support/probe_fixture.h"
#include "support/processor_expectations.h"

namespace tarvix::testing {
namespace {

using FaultInjectionTest = ProbeTest;

replay::RecordedProcessor recordedProcessor(const std::string& name) {
    return loadProcessor(processorFile(name));
}

void probeWithFailingAllocations(const replay::RecordedProcessor& recorded,
                                 std::set<size_t> failing) {
    seam::Script script;
    script.processor = recorded;
    script.time = seam::ScriptedTime{};
    script.failingAllocations = std::move(failing);
    seam::install(script);
    getCPUInfo();
}

void expectIndicesConsecutive() {
    int32_t index = 0;
    for (const ProcCap* entry = ProcCaps; entry != nullptr; entry = entry->next, ++index) {
        ASSERT_EQ(entry->index, index);
    }
    EXPECT_EQ(index, numCaps);
}

// Both tables of leaf 1, a vendor extra between them and the extended words,
// and both extended tables.
class FailingAppendTest : public FaultInjectionTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(FailingAppendTest, DropsExactlyThatEntryAtEveryPosition) {
    const replay::RecordedProcessor recorded = recordedProcessor(GetParam());
    probeWithFailingAllocations(recorded, {});
    const std::vector<std::string> allNames = capNames();
    ASSERT_GT(allNames.size(), 10u);
    destroy_caps();

    for (size_t failing = 0; failing < allNames.size(); ++failing) {
        resetLibrary();
        probeWithFailingAllocations(recorded, {failing});

        std::vector<std::string> expected = allNames;
        expected.erase(expected.begin() + static_cast<ptrdiff_t>(failing));
        EXPECT_EQ(capNames(), expected) << "allocation " << failing << " failed";
        expectIndicesConsecutive();
        EXPECT_EQ(seam::observed().allocations, allNames.size());
        destroy_caps();
        EXPECT_EQ(seam::observed().blocksInUse, 0u) << "allocation " << failing << " failed";
    }
}

INSTANTIATE_TEST_SUITE_P(RecordedProcessors, FailingAppendTest,
                         ::testing::Values("amd_k6_3_sharptooth", "amd_ryzen9_5900x_vermeer"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST_F(FaultInjectionTest, AHeapThatFailsEveryAllocationLeavesTheListEmpty) {
    std::set<size_t> every;
    for (size_t allocation = 0; allocation < 80; ++allocation) {
        every.insert(allocation);
    }
    probeWithFailingAllocations(recordedProcessor("amd_ryzen9_5900x_vermeer"), every);

    EXPECT_EQ(ProcCaps, nullptr);
    EXPECT_EQ(numCaps, 0);
    EXPECT_GT(seam::observed().allocations, 0u);
    EXPECT_EQ(seam::observed().blocksInUse, 0u);
    EXPECT_STREQ(ProcInfo.vendor, "AuthenticAMD");
}

TEST_F(FaultInjectionTest, ManyProbeAndReleaseCyclesLeaveTheHeapAsItWas) {
    seam::Script script;
    script.processor = recordedProcessor("intel_core_i7_8700k_coffeelake");
    script.time = seam::ScriptedTime{{0, 3700000000u}, {{0, 0}, {0, 0}, {1, 0}, {1, 0}}};
    seam::install(script);
    const size_t blocksAtStart = seam::observed().blocksInUse;

    getCPUInfo();
    const int32_t entriesPerProbe = numCaps;
    lib_shutdown();
    constexpr int cycles = 100000;
    for (int cycle = 1; cycle < cycles; ++cycle) {
        getCPUInfo();
        if (numCaps != entriesPerProbe) {
            FAIL() << "cycle " << cycle << " appended " << numCaps << " entries";
        }
        lib_shutdown();
    }

    EXPECT_EQ(seam::observed().blocksInUse, blocksAtStart);
    EXPECT_EQ(seam::observed().allocations, size_t{cycles} * static_cast<size_t>(entriesPerProbe));
    EXPECT_EQ(ProcCaps, nullptr);
    EXPECT_EQ(numCaps, 0);
}

}  // namespace
}  // namespace tarvix::testing
