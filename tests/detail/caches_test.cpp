// The cache hierarchy by each leaf that describes it, the order of
// preference between them, and the leaves that must end the list.
#include "caches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorded.h"

namespace tarvix::detail {
namespace {

using platform::CpuidLeaf;
using testing::recordedAs;
using testing::cachesOf;

// "L2 512 KiB 8-way 64 B shared by 2": what a failure shows.
std::string describe(const std::vector<Cache>& caches) {
    // The enum's number is the index, so data, instruction and unified have to stay 0, 1 and 2; a
    // further type needs a letter here before a test can print it.
    static const char* const letters[] = {"d", "i", "u"};
    std::string text;
    for (const Cache& cache : caches) {
        // Each field of a cache goes into the text, so comparing two texts compares the lists in
        // full, order included. The sharing count is printed only when it is not 0, and an empty
        // list gives an empty text.
        text += "L" + std::to_string(cache.level) + letters[static_cast<int>(cache.type)] + " " +
                std::to_string(cache.sizeKiB) + " KiB " + std::to_string(cache.ways) + "-way " +
                std::to_string(cache.lineBytes) + " B" +
                (cache.sharedBy != 0 ? " shared by " + std::to_string(cache.sharedBy) : "") + "; ";
    }
    return text;
}

// Decoded and expected lists pass through the same formatter, so a mismatch can only come from the
// caches themselves.
std::string describe(const Caches& caches) {
    return describe(std::vector<Cache>(caches.begin(), caches.end()));
}

constexpr CacheType data = CacheType::data;
constexpr CacheType instruction = CacheType::instruction;
constexpr CacheType unified = CacheType::unified;

// sharedBy stays 0 for the leaves that give no sharing count; the cases for leaf 4 and 0x8000001D
// pass it. A ways of 0 means fully associative, not a missing value.
Cache cache(uint32_t level, CacheType type, uint32_t sizeKiB, uint32_t ways, uint32_t lineBytes,
            uint32_t sharedBy = 0) {
    return Cache{level, type, sizeKiB, ways, lineBytes, sharedBy};
}

constexpr uint32_t pentium4 = 0x00000F29;     // family 15 model 2
constexpr uint32_t xeonMp = 0x00000F64;       // family 15 model 6
// For family 6 the extended model in bits 19-16 goes above the model in bits 7-4: 1 and 7 make
// 0x17, which is 23.
constexpr uint32_t core2 = 0x0001067A;        // family 6 model 23
constexpr uint32_t duronA0 = 0x00000630;      // AMD family 6 model 3 stepping 0
constexpr uint32_t athlonXp = 0x00000681;     // AMD family 6 model 8
constexpr uint32_t c3Ezra = 0x00000678;       // VIA family 6 model 7 stepping 8
// This is bit 22 of 0x80000001 ECX, without which the decoder must pass over leaf 0x8000001D.
constexpr uint32_t topologyExtensions = 1u << 22;

TEST(Caches, Leaf2DescriptorsByIntelsTable) {
    struct Case {
        const char* what;
        uint32_t signature;
        uint32_t eax, ebx, ecx, edx;
        std::vector<Cache> expected;
    };
    // Results come by level, data before instruction, not in descriptor order: 0x0C040883 has the
    // L2's 83H in its lowest byte and the L2 still comes last. Some rows hold bytes that would
    // show if misread: 2CH in the EBX with bit 31 set would add a 32 KiB L1d, and the 0CH in AL is
    // the descriptor of the first row's L1d.
    const Case cases[] = {
        {"Pentium III: L1s and a 512 KiB L2 among TLBs", 0x6B1, 0x03020101, 0, 0, 0x0C040883,
         {cache(1, data, 16, 4, 32), cache(1, instruction, 16, 4, 32), cache(2, unified, 512, 8, 32)}},
        {"trace cache left out, 40H adds nothing", pentium4, 0x665B5001, 0, 0, 0x00397040,
         {cache(1, data, 8, 4, 64), cache(2, unified, 128, 4, 64)}},
        {"49H is an L3 on family 15 model 6", xeonMp, 0x00000001, 0, 0, 0x0049002C,
         {cache(1, data, 32, 8, 64), cache(3, unified, 4096, 16, 64)}},
        {"49H is an L2 elsewhere", core2, 0x00000001, 0, 0, 0x00000049,
         {cache(2, unified, 4096, 16, 64)}},
        {"FFH alone: the caches are in leaf 4, which is absent", core2, 0x00FF0001, 0, 0, 0, {}},
        {"a register with bit 31 set holds no descriptors", core2, 0x00000001, 0x8000002C, 0,
         0x00000030, {cache(1, instruction, 32, 8, 64)}},
        {"AL counts calls, it is no descriptor", core2, 0x0000000C, 0, 0, 0, {}},
        {"a repeated descriptor is one cache", core2, 0x002C2C01, 0, 0, 0x2C,
         {cache(1, data, 32, 8, 64)}},
    };
    for (const Case& c : cases) {
        // Leaf 1 carries the signature because the meaning of 49H depends on family and model. No
        // leaf 4 is given, so leaf 2 is what the decoder has to work from.
        const auto processor = recordedAs("GenuineIntel", {{1, 0, c.signature, 0, 0, 0},
                                                         {2, 0, c.eax, c.ebx, c.ecx, c.edx}});
        EXPECT_EQ(describe(cachesOf(processor)), describe(c.expected)) << c.what;
    }
}

TEST(Caches, Leaf2ReadsOnlyTheVendorsOwnDescriptors) {
    // 80H is Intel's 512 KiB L2 and Cyrix's 16 KiB unified L1 (Cyrix's CPUID
    // application note); AMD reserves leaf 2.
    const CpuidLeaf descriptors{0x00007001, 0, 0, 0x00000080};
    // The 70H in EAX must add nothing to the one cache that 80H stands for, since the expected
    // list holds that L1 alone.
    const auto cyrix = recordedAs("CyrixInstead", {{1, 0, 0x540, 0, 0, 0},
                                                 {2, 0, descriptors.eax, 0, 0, descriptors.edx}});
    EXPECT_EQ(describe(cachesOf(cyrix)), describe({cache(1, unified, 16, 4, 16)}));
    // The same registers under another vendor string must give nothing at all, which shows that
    // the vendor is checked before a descriptor is looked up.
    const auto amd = recordedAs("AuthenticAMD", {{1, 0, athlonXp, 0, 0, 0},
                                               {2, 0, descriptors.eax, 0, 0, descriptors.edx}});
    EXPECT_TRUE(cachesOf(amd).empty()) << describe(cachesOf(amd));
}

TEST(Caches, AmdsAssociativityCodesOf0x80000006) {
    // AMD APM vol. 3, "L2/L3 Cache and TLB Associativity Field Encoding".
    struct Case {
        uint32_t code;
        // An optional is needed because 0 is already a real answer: code 0xF is a cache with full
        // associativity, while codes 0, 7 and 9 give no cache.
        std::optional<uint32_t> ways;  // none: no cache
    };
    // The codes follow no formula, so each of the sixteen is tried: 5 is 6 ways, 6 is 8, and from
    // 0xA on they run 32, 48, 64, 96, 128.
    const Case cases[] = {
        {0x0, std::nullopt}, {0x1, 1},  {0x2, 2},  {0x3, 3},  {0x4, 4},
        {0x5, 6},            {0x6, 8},  {0x7, std::nullopt},  {0x8, 16},
        {0x9, std::nullopt}, {0xA, 32}, {0xB, 48}, {0xC, 64}, {0xD, 96},
        {0xE, 128},          {0xF, 0},
    };
    for (const Case& c : cases) {
        // 1 MiB L2 and a 2 MiB L3 (four units of 512 KiB), 64-byte lines.
        const uint32_t l2 = 0x04000000u | c.code << 12 | 0x40;
        // The L3 size starts at bit 18 and counts units of 512 KiB, so 4 becomes 2048 KiB. The
        // associativity code sits where the L2 has it, so one code tests both words.
        const uint32_t l3 = 4u << 18 | c.code << 12 | 0x40;
        const auto processor = recordedAs("AuthenticAMD", {{1, 0, athlonXp, 0, 0, 0},
                                                         {0x80000006, 0, 0, 0, l2, l3}});
        std::vector<Cache> expected;
        // Without a way count the expected list stays empty, although both words still hold a
        // size: the code alone decides that there is no cache.
        if (c.ways) {
            expected = {cache(2, unified, 1024, *c.ways, 64), cache(3, unified, 2048, *c.ways, 64)};
        }
        EXPECT_EQ(describe(cachesOf(processor)), describe(expected)) << "code " << c.code;
    }
}

TEST(Caches, AmdsL1WordsOf0x80000005AndTheVendorsQuirks) {
    struct Case {
        const char* what;
        const char* vendor;
        uint32_t signature;
        // An L1 word has, from the top byte down, KiB, ways, lines per tag and line bytes:
        // 0x40020140 is 64 KiB, 2-way, 64 B. ECX is the data cache and EDX the instruction cache.
        uint32_t l1Ecx, l1Edx, l2Ecx;
        std::vector<Cache> expected;
    };
    // The Ezra's 0x40100120 read as an L1 word is 64 KiB, 16-way, 32 B; in the usual L2 layout its
    // size would be 0x4010, or 16400 KiB. The Duron's word says 1 KiB, and the decoder has to put
    // 64 in its place.
    const Case cases[] = {
        {"64 KiB 2-way L1s", "AuthenticAMD", athlonXp, 0x40020140, 0x40020140, 0x01008140,
         {cache(1, data, 64, 2, 64), cache(1, instruction, 64, 2, 64),
          cache(2, unified, 256, 16, 64)}},
        {"FFH is fully associative, a size of 0 no cache", "AuthenticAMD", athlonXp, 0x10FF0140,
         0x00020140, 0, {cache(1, data, 16, 0, 64)}},
        {"Duron A0 reports 1 KiB of its 64 KiB L2", "AuthenticAMD", duronA0, 0x40020140,
         0x40020140, 0x00018140,
         {cache(1, data, 64, 2, 64), cache(1, instruction, 64, 2, 64),
          cache(2, unified, 64, 16, 64)}},
        {"the C3 Ezra's L2 in the L1 layout", "CentaurHauls", c3Ezra, 0x40040120, 0x40040120,
         0x40100120,
         {cache(1, data, 64, 4, 32), cache(1, instruction, 64, 4, 32),
          cache(2, unified, 64, 16, 32)}},
        {"Intel reserves these leaves", "GenuineIntel", core2, 0x40020140, 0x40020140,
         0x01006040, {}},
    };
    for (const Case& c : cases) {
        const auto processor =
            recordedAs(c.vendor, {{1, 0, c.signature, 0, 0, 0},
                                {0x80000005, 0, 0, 0, c.l1Ecx, c.l1Edx},
                                {0x80000006, 0, 0, 0, c.l2Ecx, 0}});
        EXPECT_EQ(describe(cachesOf(processor)), describe(c.expected)) << c.what;
    }
}

// Leaf 4 and 0x8000001D words: EAX type, level, full associativity and the
// sharing count; EBX ways, partitions, line; ECX sets.
constexpr uint32_t l1dEax = 0x00004121;  // data, level 1, shared by 2
// Only the type in bits 4-0 differs from the L1d word, 2 in place of 1. Bits 25-14 hold the
// sharing count less one, so 1 there means 2.
constexpr uint32_t l1iEax = 0x00004122;
// Each field is stored less one: 7 in bits 31-22 is 8 ways, 0 in bits 21-12 is one partition, and
// 0x3F in bits 11-0 is a 64-byte line.
constexpr uint32_t way8Line64 = 0x01C0003F;
constexpr uint32_t sets64 = 0x3F;  // 8 ways x 64 sets x 64 B = 32 KiB

TEST(Caches, DeterministicLeavesListEachCacheUntilTheNullType) {
    struct Case {
        const char* what;
        std::vector<testing::Answer> leaf4;
        std::vector<Cache> expected;
    };
    // Size is ways x partitions x line x sets: the L3 has 12 x 1 x 64 x 8192 bytes, 6144 KiB. The
    // fully associative row still takes its size from the 8 ways in EBX, 8 x 64 x 8 bytes or 4
    // KiB, but reports 0 ways. Where a bad entry ends the list, a good one after it must stay
    // unread.
    const Case cases[] = {
        {"Haswell with its 128 MiB eDRAM as L4",
         {{4, 0, l1dEax, way8Line64, sets64, 0}, {4, 1, l1iEax, way8Line64, sets64, 0},
          {4, 2, 0x00004143, 0x01C0003F, 0x1FF, 0}, {4, 3, 0x0001C163, 0x02C0003F, 0x1FFF, 0},
          {4, 4, 0x0001C183, 0x03C0003F, 0x1FFFF, 0}, {4, 5, 0, 0, 0, 0}},
         {cache(1, data, 32, 8, 64, 2), cache(1, instruction, 32, 8, 64, 2),
          cache(2, unified, 256, 8, 64, 2), cache(3, unified, 6144, 12, 64, 8),
          cache(4, unified, 131072, 16, 64, 8)}},
        {"nothing after the null type is read",
         {{4, 0, l1dEax, way8Line64, sets64, 0}, {4, 1, 0, 0, 0, 0},
          {4, 2, l1iEax, way8Line64, sets64, 0}},
         {cache(1, data, 32, 8, 64, 2)}},
        {"a dump with sub-leaf 0 only", {{4, 0, l1dEax, way8Line64, sets64, 0}},
         {cache(1, data, 32, 8, 64, 2)}},
        {"fully associative: 0 ways", {{4, 0, l1dEax | 1u << 9, way8Line64, 7, 0}},
         {cache(1, data, 4, 0, 64, 2)}},
        {"a reserved type ends the list",
         {{4, 0, l1dEax, way8Line64, sets64, 0}, {4, 1, 0x00004125, way8Line64, sets64, 0},
          {4, 2, l1iEax, way8Line64, sets64, 0}},
         {cache(1, data, 32, 8, 64, 2)}},
        {"a level 0 ends the list",
         {{4, 0, l1dEax, way8Line64, sets64, 0}, {4, 1, 0x00004103, way8Line64, sets64, 0}},
         {cache(1, data, 32, 8, 64, 2)}},
        {"a level above 4 ends the list",
         {{4, 0, 0x000041A3, way8Line64, sets64, 0}, {4, 1, l1dEax, way8Line64, sets64, 0}}, {}},
    };
    for (const Case& c : cases) {
        std::vector<testing::Answer> answers = {{1, 0, core2, 0, 0, 0}};
        answers.insert(answers.end(), c.leaf4.begin(), c.leaf4.end());
        EXPECT_EQ(describe(cachesOf(recordedAs("GenuineIntel", answers))), describe(c.expected))
            << c.what;
    }
}

TEST(Caches, ASubLeafLoopThatNeverEndsGivesEachCacheOnce) {
    // A processor that answers every sub-leaf with its L1d, as far as the
    // recording went: no hang, one cache.
    auto processor = recordedAs("GenuineIntel", {{1, 0, core2, 0, 0, 0}, {4, 0, 0, 0, 0, 0}});
    // Starting at 0 replaces the null answer recorded above, so no sub-leaf in the recording ends
    // the list.
    for (uint32_t subLeaf = 0; subLeaf < 200; ++subLeaf) {
        processor.set(4, subLeaf, CpuidLeaf{l1dEax, way8Line64, sets64, 0});
    }
    EXPECT_EQ(describe(cachesOf(processor)), describe({cache(1, data, 32, 8, 64, 2)}));
}

TEST(Caches, TheBestLeafTheProcessorHasWins) {
    const testing::Answer amdL1{0x80000005, 0, 0, 0, 0x20080140, 0x20080140};
    const testing::Answer amdL2{0x80000006, 0, 0, 0, 0x02006140, 0};
    const testing::Answer cacheTopology{0x8000001D, 0, 0x00004121, way8Line64, sets64, 0};
    // The two lists differ in length and in the sharing count, so the result tells which leaf was
    // used and would also show a mixture of both.
    const std::vector<Cache> fromExtendedLeaves = {
        cache(1, data, 32, 8, 64), cache(1, instruction, 32, 8, 64), cache(2, unified, 512, 8, 64)};
    const std::vector<Cache> fromCacheTopology = {cache(1, data, 32, 8, 64, 2)};

    const auto zen = recordedAs("AuthenticAMD", {{1, 0, 0x00A20F10, 0, 0, 0},
                                               {0x80000001, 0, 0, 0, topologyExtensions, 0},
                                               amdL1, amdL2, cacheTopology});
    EXPECT_EQ(describe(cachesOf(zen)), describe(fromCacheTopology));

    const auto withoutExtensions = recordedAs(
        "AuthenticAMD", {{1, 0, 0x00A20F10, 0, 0, 0}, {0x80000001, 0, 0, 0, 0, 0}, amdL1, amdL2,
                         cacheTopology});
    EXPECT_EQ(describe(cachesOf(withoutExtensions)), describe(fromExtendedLeaves))
        << "0x8000001D counts only with topology extensions";

    // With 0xFFF for the sets, leaf 4 describes a 2 MiB L1d, a size no other leaf here gives, so
    // any use of it would show in the text.
    const auto hypervisorsLeaf4 = recordedAs(
        "AuthenticAMD", {{1, 0, 0x00A20F10, 0, 0, 0}, {4, 0, l1dEax, way8Line64, 0xFFF, 0},
                         amdL1, amdL2});
    EXPECT_EQ(describe(cachesOf(hypervisorsLeaf4)), describe(fromExtendedLeaves))
        << "AMD reserves leaf 4";

    auto leaf4AboveLimit = recordedAs("GenuineIntel", {{1, 0, core2, 0, 0, 0},
                                                     {2, 0, 0x00000001, 0, 0, 0x2C},
                                                     {4, 0, l1dEax, way8Line64, 0xFFF, 0}});
    // EAX of leaf 0 is the highest basic leaf, here 2; the other three words keep the GenuineIntel
    // vendor string. Leaf 4 stays recorded but lies above that limit, so the 2CH in leaf 2 has to
    // supply the L1d, with no sharing count.
    leaf4AboveLimit.set(0, 0, CpuidLeaf{2, 0x756E6547, 0x6C65746E, 0x49656E69});
    EXPECT_EQ(describe(cachesOf(leaf4AboveLimit)), describe({cache(1, data, 32, 8, 64)}))
        << "a leaf 4 above the highest leaf is stale";
}

}  // namespace
}  // namespace tarvix::detail
