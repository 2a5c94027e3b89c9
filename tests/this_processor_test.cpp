// Reading this processor whole, on a machine that answers as a recorded one:
// each documented leaf's sub-leaves and no answer beyond a limit or a list's end.
#include "this_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "support/watched_machine.h"

namespace tarvix::testing {
namespace {

using Location = std::tuple<uint32_t, uint32_t>;

std::vector<Location> locationsOf(const replay::RecordedProcessor& processor) {
    std::vector<Location> locations;
    for (size_t at = 0; at < processor.size(); ++at) {
        locations.emplace_back(processor[at].leaf, processor[at].subLeaf);
    }
    return locations;
}

TEST(ThisProcessor, ReadsEachLeafsSubLeavesAndStopsAtEveryLimit) {
    replay::RecordedProcessor machine;
    const auto answer = [&machine](uint32_t leaf, uint32_t subLeaf, platform::CpuidLeaf value) {
        machine.set(leaf, subLeaf, value);
    };
    answer(0, 0, {0xD, 0x68747541, 0x444D4163, 0x69746E65});  // AuthenticAMD
    answer(1, 0, {0x00A00F11, 0, 1u << 31, 0});                // a hypervisor runs it
    answer(4, 0, {0x121, 0, 0, 0});
    answer(4, 1, {0x122, 0, 0, 0});                            // then the null type
    answer(7, 0, {1, 0, 0, 0});
    answer(7, 1, {1, 0, 0, 0});
    answer(7, 2, {1, 0, 0, 0});                                // beyond 7.0's count
    answer(0xB, 0, {0, 1, 0x100, 0});
    answer(0xB, 1, {5, 8, 0x201, 0});
    answer(0xB, 2, {0, 0, 2, 0});                              // level type 0 ends it
    answer(0xB, 3, {0, 0, 0x301, 0});
    answer(0xD, 0, {0x207, 0, 0, 0});
    answer(0xD, 2, {0x100, 0x240, 0, 0});
    answer(0xD, 9, {8, 0x980, 0, 0});
    answer(0xE, 0, {1, 1, 1, 1});                              // above the limit
    answer(0x40000000, 0, {0, 0x4B4D564B, 0x564B4D56, 0x4D});  // KVM's 0: one more
    answer(0x40000001, 0, {0x01007EFB, 0, 0, 0});
    answer(0x80000000, 0, {0x8000001D, 0, 0, 0});
    answer(0x8000001D, 0, {0x121, 0, 0, 0});

    machine::install(machine);
    replay::RecordedProcessor read;
    detail::RegisterState state;
    EXPECT_TRUE(reading::readThisProcessor(read, state));

    std::vector<Location> expected = {{0, 0},   {1, 0},   {2, 0},   {3, 0},   {5, 0},
                                      {6, 0},   {7, 0},   {7, 1},   {8, 0},   {9, 0},
                                      {0xA, 0}, {0xB, 0}, {0xB, 1}, {0xB, 2}, {0xC, 0},
                                      {0xD, 0}, {0xD, 1}, {0xD, 2}, {0xD, 9}, {4, 0},
                                      {4, 1}};
    for (uint32_t leaf : {0x40000000u, 0x40000001u, 0x40000100u}) {
        expected.emplace_back(leaf, 0);
    }
    for (uint32_t leaf = 0x80000000u; leaf <= 0x8000001Du; ++leaf) {
        expected.emplace_back(leaf, 0);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(locationsOf(read), expected);
    EXPECT_EQ(read.answer(0xB, 1).ebx, 8u);
    EXPECT_EQ(read.answer(0xD, 9).ebx, 0x980u);
    // No OSXSAVE: XGETBV is not run.
    EXPECT_FALSE(state.known);
}

TEST(ThisProcessor, NothingWithoutTheIdentificationInstruction) {
    replay::RecordedProcessor machine;
    machine.hasIdentificationInstruction = false;
    machine::install(machine);
    replay::RecordedProcessor read;
    detail::RegisterState state;
    EXPECT_FALSE(reading::readThisProcessor(read, state));
    EXPECT_EQ(read.size(), 0u);
    EXPECT_FALSE(read.hasIdentificationInstruction);
    EXPECT_EQ(machine::watched().queries, 0u);
}

}  // namespace
}  // namespace tarvix::testing
