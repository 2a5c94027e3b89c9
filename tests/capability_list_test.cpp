// The list through getCap and ProcCaps, and what a failing heap does to it.
#include "support/probe_fixture.h"

namespace tarvix::testing {
namespace {

using CapabilityListTest = ProbeTest;

// fpu, de, tsc, sse, sse2 from leaf 1; pni from its ECX; lm from 0x80000001.
replay::RecordedProcessor fiveAndTwoFeatures() {
    return processor({vendorLeaf("AuthenticAMD"),
                      {1, {0x00000F48, 0, 1u << 0, 1u << 0 | 1u << 2 | 1u << 4 | 1u << 25 | 1u << 26}},
                      {0x80000000, {0x80000001, 0, 0, 0}},
                      {0x80000001, {0, 0, 0, 1u << 29}}});
}

TEST_F(CapabilityListTest, GetCapCopiesEachEntryWithItsLink) {
    seam::installProcessor(fiveAndTwoFeatures());
    getCPUInfo();
    ASSERT_EQ(numCaps, 7);

    const ProcCap head = getCap(0);
    EXPECT_EQ(head.index, 0);
    EXPECT_EQ(head.bit, 0);
    EXPECT_STREQ(head.name, "fpu");
    EXPECT_EQ(head.next, ProcCaps->next);

    const ProcCap tail = getCap(numCaps - 1);
    EXPECT_EQ(tail.index, 6);
    EXPECT_EQ(tail.bit, 29);
    EXPECT_STREQ(tail.name, "lm");
    EXPECT_EQ(tail.next, nullptr);

    int32_t index = 0;
    for (const ProcCap* entry = ProcCaps; entry != nullptr; entry = entry->next, ++index) {
        EXPECT_EQ(entry->index, index);
        EXPECT_EQ(getCap(index).name, entry->name);
    }
    EXPECT_EQ(index, numCaps);
}

TEST_F(CapabilityListTest, GetCapForAnIndexNoEntryHasReturnsTheEmptyRecord) {
    for (const int32_t index : {0, -1}) {
        const ProcCap none = getCap(index);
        EXPECT_EQ(none.index, -1);
        EXPECT_EQ(none.bit, -1);
        EXPECT_EQ(none.name, nullptr);
        EXPECT_EQ(none.next, nullptr);
    }
    seam::installProcessor(fiveAndTwoFeatures());
    getCPUInfo();
    EXPECT_EQ(getCap(numCaps).index, -1);
    EXPECT_EQ(getCap(INT32_MIN).name, nullptr);
}

TEST_F(CapabilityListTest, ReleasingAnEmptyListReleasesNothing) {
    destroy_caps();
    lib_shutdown();
    EXPECT_EQ(ProcCaps, nullptr);
    EXPECT_EQ(numCaps, 0);
    EXPECT_EQ(seam::observed().blocksInUse, 0u);
}

TEST_F(CapabilityListTest, FailedAllocationDropsThatEntryAndKeepsIndicesConsecutive) {
    seam::Script script;
    script.processor = fiveAndTwoFeatures();
    script.time = seam::ScriptedTime{};
    script.failingAllocations = {0, 3};  // "fpu" and "sse"
    seam::install(script);

    getCPUInfo();

    EXPECT_EQ(capNames(), (std::vector<std::string>{"de", "tsc", "sse2", "pni", "lm"}));
    for (int32_t index = 0; index < numCaps; ++index) {
        EXPECT_EQ(getCap(index).index, index);
    }
    destroy_caps();
    EXPECT_EQ(seam::observed().blocksInUse, 0u);
}

// Releases a run of entries that the library no longer reaches from ProcCaps.
void releaseForgotten(ProcCap* entry) {
    while (entry != nullptr) {
        ProcCap* const next = entry->next;
        platform::releaseMemory(entry);
        entry = next;
    }
}

TEST_F(CapabilityListTest, EachProbeAppendsAtTheTailOfTheListAsItFindsItThen) {
    seam::installProcessor(fiveAndTwoFeatures());
    getCPUInfo();
    ProcCap* const firstRun = ProcCaps;

    // lib_start forgets the list without releasing it: the next probe starts
    // a new one from index 0.
    lib_start();
    getCPUInfo();
    EXPECT_NE(ProcCaps, firstRun);
    EXPECT_EQ(capNames(), (std::vector<std::string>{"fpu", "de", "tsc", "sse", "sse2", "pni", "lm"}));
    EXPECT_EQ(getCap(0).index, 0);
    EXPECT_EQ(seam::observed().blocksInUse, 14u);
    releaseForgotten(firstRun);

    // A host that cut the list after its head: the next run goes on from
    // there, numbered on from numCaps.
    ProcCap* const cutOff = ProcCaps->next;
    ProcCaps->next = nullptr;
    getCPUInfo();
    EXPECT_EQ(capNames(), (std::vector<std::string>{"fpu", "fpu", "de", "tsc", "sse", "sse2", "pni",
                                                    "lm"}));
    EXPECT_EQ(ProcCaps->next->index, 7);
    EXPECT_EQ(getCap(13).name, std::string("lm"));
    releaseForgotten(cutOff);
}

}  // namespace
}  // namespace tarvix::testing
