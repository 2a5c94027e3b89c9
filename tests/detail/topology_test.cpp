// Threads, cores and logical processors from each leaf that reports them,
// and the fallbacks when one says too little.
#include "topology.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorded.h"

namespace tarvix::detail {
namespace {

using testing::Answer;
using platform::CpuidLeaf;
using testing::recordedAs;
using testing::topologyOf;

std::string describe(const Topology& topology) {
    return std::to_string(topology.threadsPerCore) + " per core, " +
           std::to_string(topology.coresPerPackage) + " cores, " +
           std::to_string(topology.complexesPerPackage) + " complexes, " +
           std::to_string(topology.logicalPerPackage) + " logical";
}

Topology topology(uint32_t threadsPerCore, uint32_t cores, uint32_t logical,
                  uint32_t complexes = 0) {
    return Topology{threadsPerCore, cores, logical, complexes};
}

constexpr uint32_t hyperThreading = 1u << 28;  // leaf 1 EDX
constexpr uint32_t topologyExtensions = 1u << 22;

// Leaf 0xB / 0x1F sub-leaves: EBX the logical processors at the level, ECX
// the level's type (1 SMT, 2 core, 5 die) in bits 15-8 and its number.
constexpr Answer smt(uint32_t leaf, uint32_t logical) {
    return {leaf, 0, 1, logical, 0x100, 0};
}
constexpr Answer core(uint32_t leaf, uint32_t logical) {
    return {leaf, 1, 4, logical, 0x201, 0};
}
constexpr Answer invalid(uint32_t leaf, uint32_t subLeaf) {
    return {leaf, subLeaf, 0, 0, subLeaf, 0};
}

TEST(Topology, IntelsLeavesAndTheirFallbacks) {
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        Topology expected;
    };
    // Leaf 1 of a processor with HTT and 16 addressable logical processors;
    // leaf 4 with 8 addressable cores.
    const Answer leaf1 = {1, 0, 0x000206A7, 0x00100800, 0, hyperThreading};
    const Answer leaf4 = {4, 0, 0x1C004121, 0x01C0003F, 0x3F, 0};
    const Case cases[] = {
        {"0xB: 2 threads, 12 logical", {leaf1, smt(0xB, 2), core(0xB, 12), invalid(0xB, 2)},
         topology(2, 6, 12)},
        {"0x1F before 0xB, a die level outermost",
         {leaf1, smt(0x1F, 2), core(0x1F, 16), {0x1F, 2, 5, 32, 0x502, 0}, invalid(0x1F, 3),
          smt(0xB, 2), core(0xB, 12)},
         topology(2, 16, 32)},
        {"0x1F with no valid level: 0xB", {leaf1, invalid(0x1F, 0), smt(0xB, 1), core(0xB, 4)},
         topology(1, 4, 4)},
        {"0xB with sub-leaf 0 only: leaves 1 and 4", {leaf1, leaf4, smt(0xB, 2)},
         topology(2, 8, 16)},
        {"0xB counting fewer at an outer level: leaves 1 and 4",
         {leaf1, leaf4, smt(0xB, 2), core(0xB, 1)}, topology(2, 8, 16)},
        {"Core 2 Duo: two cores of one thread",
         {{1, 0, 0x000006F6, 0x00020800, 0, hyperThreading}, {4, 0, 0x04000121, 0, 0, 0}},
         topology(1, 2, 2)},
        {"Pentium 4 with Hyper-Threading, no leaf 4",
         {{1, 0, 0x00000F29, 0x00020800, 0, hyperThreading}}, topology(2, 1, 2)},
        {"HTT clear: one logical processor", {{1, 0, 0x000006F6, 0x00020800, 0, 0}, leaf4},
         topology(1, 1, 1)},
        {"HTT set with a count of 1 (Willamette Celeron)",
         {{1, 0, 0x00000F13, 0x0001080A, 0, 0x3FEBFBFF}}, topology(1, 1, 1)},
        {"nothing reported", {}, topology(1, 1, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(topologyOf(recordedAs("GenuineIntel", c.answers))),
                  describe(c.expected))
            << c.what;
    }
}

TEST(Topology, ALevelLoopThatNeverEndsStopsAtTheCap) {
    auto processor = recordedAs("GenuineIntel", {smt(0xB, 2)});
    for (uint32_t subLeaf = 1; subLeaf < 200; ++subLeaf) {
        processor.set(0xB, subLeaf, CpuidLeaf{4, 8, 0x200 | subLeaf, 0});
    }
    EXPECT_EQ(describe(topologyOf(processor)), describe(topology(2, 4, 8)));
}

TEST(Topology, AmdCountsAsAmdDoes) {
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        Topology expected;
    };
    const Answer zenExtensions = {0x80000001, 0, 0, 0, topologyExtensions, 0};
    const Answer granite = {1, 0, 0x00B40F40, 0, 0, 0};
    const Case cases[] = {
        {"Ryzen 9 5900X: 24 threads, two a core",
         {{1, 0, 0x00A20F10, 0, 0, 0}, zenExtensions, {0x80000008, 0, 0, 0, 0x5017, 0},
          {0x8000001E, 0, 0, 0x100, 0, 0}},
         topology(2, 12, 24)},
        {"FX-8150: 8 cores of one thread, 0x8000001E counting a compute unit's cores",
         {{1, 0, 0x00600F12, 0, 0, 0}, zenExtensions, {0x80000008, 0, 0, 0, 0x4007, 0},
          {0x8000001E, 0, 0x10, 0x100, 0, 0}},
         topology(1, 8, 8)},
        {"Zen without topology extensions: one thread a core",
         {{1, 0, 0x00800F11, 0, 0, 0}, {0x80000008, 0, 0, 0, 0x400F, 0},
          {0x8000001E, 0, 0, 0x100, 0, 0}},
         topology(1, 16, 16)},
        {"Athlon 64 X2: 0x80000008 alone",
         {{1, 0, 0x00020FB1, 0x00020800, 0, hyperThreading}, {0x80000008, 0, 0, 0, 0x01, 0}},
         topology(1, 2, 2)},
        {"a count that does not fit its APIC ID bits: 0xB instead",
         {{1, 0, 0x00A20F10, 0, 0, 0}, {0x80000008, 0, 0, 0, 0x100F, 0}, smt(0xB, 2),
          core(0xB, 4)},
         topology(2, 2, 4)},
        {"Athlon XP: none of them", {{1, 0, 0x00000681, 0, 0, 0}}, topology(1, 1, 1)},
        // Ryzen 9 9950X (InstLatx64's AIDA64 dump AuthenticAMD0B40F40_K20_
        // GraniteRidge_02, CPU 0): 0x80000026 levels core, complex of 16,
        // die of 16, socket of 32; AMD's product page: two CCDs of 8 cores.
        {"Ryzen 9 9950X: two complexes of 16 logical processors",
         {granite, zenExtensions, {0x80000008, 0, 0, 0, 0x501F, 0}, {0x8000001E, 0, 0, 0x100, 0, 0},
          {0x80000026, 0, 1, 2, 0x100, 0}, {0x80000026, 1, 4, 0x10, 0x201, 0},
          {0x80000026, 2, 4, 0x10, 0x302, 0}, {0x80000026, 3, 5, 0x20, 0x403, 0},
          {0x80000026, 4, 0, 0, 4, 0}},
         topology(2, 16, 32, 2)},
        {"complexes that count unalike (EAX bit 31): not counted from one CPU",
         {granite, zenExtensions, {0x80000008, 0, 0, 0, 0x5017, 0}, {0x8000001E, 0, 0, 0x100, 0, 0},
          {0x80000026, 0, 1, 2, 0x100, 0}, {0x80000026, 1, 0x80000004, 8, 0x201, 0},
          {0x80000026, 2, 5, 0x18, 0x402, 0}},
         topology(2, 12, 24)},
        {"a socket level before any complex level: no complexes",
         {granite, zenExtensions, {0x80000008, 0, 0, 0, 0x501F, 0}, {0x8000001E, 0, 0, 0x100, 0, 0},
          {0x80000026, 0, 1, 2, 0x100, 0}, {0x80000026, 1, 5, 0x20, 0x401, 0}},
         topology(2, 16, 32)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(topologyOf(recordedAs("AuthenticAMD", c.answers))),
                  describe(c.expected))
            << c.what;
    }
}

}  // namespace
}  // namespace tarvix::detail
