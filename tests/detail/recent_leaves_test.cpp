// What the decoders of recent leaves make of answers no real processor
// gives: absurd sizes and counts are shown raw and flagged, a leaf counts
// only with the feature bit that announces it, and nothing sizes a loop.
#include <gtest/gtest.h>
#include <string.h>

#include "detail.h"
#include "recorded.h"

namespace tarvix::detail {
namespace {

using features::Feature;
using testing::Answer;
using testing::recordedAs;

constexpr uint32_t avx10Bit = 1u << 19;   // 7.1 EDX
constexpr uint32_t amxTileBit = 1u << 24;  // 7.0 EDX
constexpr uint32_t sgxBit = 1u << 2;       // 7.0 EBX

// What a dump of the processor decodes to.
Detail decoded(const replay::RecordedProcessor& processor) {
    return decodeDetail(processor, RegisterState{});
}

replay::RecordedProcessor withAvx10(const platform::CpuidLeaf& leaf24) {
    return recordedAs("GenuineIntel",
                      {{7, 0, {1, 0, 0, 0}}, {7, 1, {0, 0, 0, avx10Bit}}, {0x24, 0, leaf24}});
}

TEST(Avx10, OnlyWithLeaf7sBitAndWithinTheLimit) {
    const Answer leaf24{0x24, 0, {0, 0x00070002, 0, 0}};
    EXPECT_FALSE(decoded(recordedAs("GenuineIntel", {{7, 0, {1, 0, 0, 0}},
                                                     {7, 1, {0, 0, 0, 0}}, leaf24}))
                     .avx10.present);
    // Leaf 7 lists no sub-leaf 1: its bit does not count.
    EXPECT_FALSE(decoded(recordedAs("GenuineIntel", {{7, 0, {0, 0, 0, 0}},
                                                     {7, 1, {0, 0, 0, avx10Bit}}, leaf24}))
                     .avx10.present);
    replay::RecordedProcessor beyondLimit =
        recordedAs("GenuineIntel", {{7, 0, {1, 0, 0, 0}}, {7, 1, {0, 0, 0, avx10Bit}}});
    beyondLimit.set(0x24, 0, leaf24.registers);
    EXPECT_FALSE(decoded(beyondLimit).avx10.present);
    EXPECT_FALSE(decoded(beyondLimit).features.has(Feature::avx10_1));

    const Detail detail = decoded(withAvx10(leaf24.registers));
    EXPECT_TRUE(detail.avx10.present);
    EXPECT_EQ(detail.avx10.version, 2u);
    EXPECT_TRUE(detail.avx10.vector128 && detail.avx10.vector256 && detail.avx10.vector512);
    EXPECT_FALSE(detail.avx10.unknownVersion || detail.avx10.extraSubLeaves);
    // Version 2 implies 1.
    EXPECT_TRUE(detail.features.has(Feature::avx10_1) && detail.features.has(Feature::avx10_2));
}

TEST(Avx10, AbsurdVersionsAndCountsAreFlagged) {
    const Detail absurd = decoded(withAvx10({0xFFFFFFFF, 0, 0, 0}));
    EXPECT_TRUE(absurd.avx10.present);
    EXPECT_EQ(absurd.avx10.version, 0u);
    EXPECT_TRUE(absurd.avx10.unknownVersion);
    EXPECT_EQ(absurd.avx10.highestSubLeaf, 0xFFFFFFFFu);
    EXPECT_TRUE(absurd.avx10.extraSubLeaves);
    EXPECT_FALSE(absurd.features.has(Feature::avx10_1));
    // A version beyond the named ones implies them all.
    const Detail later = decoded(withAvx10({0, 0x000400C8, 0, 0}));
    EXPECT_TRUE(later.features.has(Feature::avx10_1) && later.features.has(Feature::avx10_2));
}

replay::RecordedProcessor tiles(std::vector<Answer> leaves) {
    leaves.push_back({7, 0, {0, 0, 0, amxTileBit}});
    return recordedAs("GenuineIntel", leaves);
}

TEST(Amx, AbsurdPalettesAreShownRawAndFlagged) {
    struct Case {
        const char* what;
        platform::CpuidLeaf palette;
        bool inconsistent;
    };
    const Case cases[] = {
        {"Sapphire Rapids' palette 1", {0x04002000, 0x00080040, 0x10, 0}, false},
        {"zero tiles", {0x04002000, 0x00000040, 0x10, 0}, true},
        {"zero rows", {0x04002000, 0x00080040, 0, 0}, true},
        {"largest fields", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0}, true},
        {"rows that do not make a tile", {0x04002000, 0x00080040, 0x20, 0}, true},
    };
    for (const Case& test : cases) {
        const Amx amx = decoded(tiles({{0x1D, 0, {1, 0, 0, 0}}, {0x1D, 1, test.palette}})).amx;
        ASSERT_TRUE(amx.present) << test.what;
        ASSERT_EQ(amx.paletteCount, 1u) << test.what;
        EXPECT_EQ(amx.palettes[0].totalTileBytes, test.palette.eax & 0xFFFFu) << test.what;
        EXPECT_EQ(amx.palettes[0].tiles, test.palette.ebx >> 16) << test.what;
        EXPECT_EQ(amx.palettes[0].inconsistent, test.inconsistent) << test.what;
    }
}

TEST(Amx, PaletteCountsBeyondTheDocumentedAreBounded) {
    const platform::CpuidLeaf palette{0x04002000, 0x00080040, 0x10, 0};
    const Amx amx = decoded(tiles({{0x1D, 0, {0xFFFFFFFF, 0, 0, 0}},
                                   {0x1D, 1, palette},
                                   {0x1D, 3, palette},
                                   {0x1D, 9, palette},
                                   {0x1E, 0, {0x7FFFFFFF, 0x00004010, 0, 0}}}))
                        .amx;
    EXPECT_EQ(amx.highestPalette, 0xFFFFFFFFu);
    EXPECT_TRUE(amx.extraPalettes);
    ASSERT_EQ(amx.paletteCount, 2u);
    EXPECT_EQ(amx.palettes[1].id, 3u);
    EXPECT_TRUE(amx.extraTmulSubLeaves);
    EXPECT_FALSE(amx.dataTypesReported);  // listed, not recorded
    EXPECT_EQ(amx.maxK, 16u);
    EXPECT_EQ(amx.maxN, 64u);
}

TEST(Amx, DataTypesOfSubLeafOneAreFeaturesAndNothingCountsWithoutAmxTile) {
    const Detail detail = decoded(tiles({{0x1D, 0, {0, 0, 0, 0}},
                                         {0x1E, 0, {1, 0x00004010, 0, 0}},
                                         {0x1E, 1, {0x1F0, 0, 0, 0}}}));
    EXPECT_EQ(detail.amx.paletteCount, 0u);
    EXPECT_TRUE(detail.amx.dataTypesReported);
    EXPECT_EQ(detail.amx.dataTypes, 0x1F0u);
    EXPECT_TRUE(detail.features.has(Feature::amx_fp8) && detail.features.has(Feature::amx_movrs));
    Feature feature;
    ASSERT_TRUE(amxDataType(0, feature));
    EXPECT_EQ(feature, Feature::amx_int8);
    ASSERT_TRUE(amxDataType(8, feature));
    EXPECT_EQ(feature, Feature::amx_movrs);
    EXPECT_FALSE(amxDataType(9, feature));
    // 0x1E lists no sub-leaf 1: its bits do not count.
    EXPECT_FALSE(decoded(tiles({{0x1E, 0, {0, 0, 0, 0}}, {0x1E, 1, {0x1F0, 0, 0, 0}}}))
                     .features.has(Feature::amx_fp8));
    EXPECT_FALSE(decoded(recordedAs("GenuineIntel", {{0x1D, 0, {1, 0, 0, 0}}})).amx.present);
}

Answer brand(uint32_t index, const char* text) {
    Answer leaf{0x80000002u + index, 0, {}};
    char bytes[16] = {};
    memcpy(bytes, text, strnlen(text, sizeof bytes));
    memcpy(&leaf.registers, bytes, sizeof bytes);
    return leaf;
}

TEST(Frequencies, TheCrystalOfTheSdmsTableWhereTheLeafLeavesItZero) {
    // The Core i7-8700K of tests/detail/processors: 0x15 is 2, 308, 0.
    const Frequencies stated = decoded(recordedAs("GenuineIntel",
                                                  {{1, 0, {0x000906EA, 0, 0, 0}},
                                                   {0x15, 0, {2, 308, 0, 0}},
                                                   {0x16, 0, {3700, 4700, 100, 0}},
                                                   {0x80000004u, 0, {}},
                                                   brand(0, "Intel(R) Core(TM"),
                                                   brand(1, ") i7-8700K CPU @"),
                                                   brand(2, " 3.70GHz")}))
                                   .frequencies;
    EXPECT_EQ(stated.crystalHz, 24000000u);
    EXPECT_TRUE(stated.nominalCrystal);
    EXPECT_EQ(stated.tscHz, 3696000000u);
    EXPECT_EQ(stated.baseMHz, 3700u);
    EXPECT_EQ(stated.maxMHz, 4700u);
    EXPECT_EQ(stated.brandMHz, 3700u);
}

TEST(Frequencies, UnstatedRatiosAndCrystalsStayUnknown) {
    const Frequencies zeroDenominator =
        decoded(recordedAs("GenuineIntel", {{0x15, 0, {0, 100, 25000000, 0}}})).frequencies;
    EXPECT_EQ(zeroDenominator.tscHz, 0u);
    EXPECT_EQ(zeroDenominator.crystalHz, 25000000u);
    // No model of the table: the crystal and the counter are not stated.
    const Frequencies unknownCrystal =
        decoded(recordedAs("GenuineIntel",
                           {{1, 0, {0x000A0671, 0, 0, 0}}, {0x15, 0, {2, 100, 0, 0}}}))
            .frequencies;
    EXPECT_EQ(unknownCrystal.crystalHz, 0u);
    EXPECT_FALSE(unknownCrystal.nominalCrystal);
    EXPECT_EQ(unknownCrystal.tscHz, 0u);
}

TEST(Frequencies, TheBrandStringsStatedFrequency) {
    struct Case {
        const char* text[3];
        uint32_t mhz;
    };
    const Case cases[] = {
        {{"Intel(R) Pentium", "(R) III CPU fami", "ly      1266MHz"}, 1266},
        {{"        Intel(R)", " Celeron(R) CPU ", "1.70GHz"}, 1700},
        {{"Intel(R) Core(TM", ") i5 CPU @ 2.6 G", "Hz"}, 2600},
        {{"AMD Ryzen 9 9950", "X 16-Core Proces", "sor"}, 0},
        {{"A GHz without a ", "number, a 1.2.3G", "Hz with two"}, 0},
    };
    for (const Case& test : cases) {
        const Frequencies stated =
            decoded(recordedAs("GenuineIntel", {{0x80000004u, 0, {}}, brand(0, test.text[0]),
                                                brand(1, test.text[1]), brand(2, test.text[2])}))
                .frequencies;
        EXPECT_EQ(stated.brandMHz, test.mhz) << test.text[0] << test.text[1] << test.text[2];
    }
}

TEST(Sgx, ImplausibleEnclaveSizesAreFlagged) {
    const Sgx sgx = decoded(recordedAs("GenuineIntel", {{7, 0, {0, sgxBit, 0, 0}},
                                                        {0x12, 0, {3, 0, 0, 0x0000FF1F}},
                                                        {0x12, 1, {0x36, 0, 0x1F, 0}}}))
                        .sgx;
    EXPECT_TRUE(sgx.sgx1 && sgx.sgx2);
    EXPECT_EQ(sgx.maxEnclaveBits32, 31u);
    EXPECT_EQ(sgx.maxEnclaveBits64, 255u);
    EXPECT_TRUE(sgx.implausibleSize);
    EXPECT_EQ(sgx.attributes, 0x36u);
    EXPECT_EQ(sgx.xfrm, 0x1Fu);
    EXPECT_FALSE(decoded(recordedAs("GenuineIntel", {{0x12, 0, {3, 0, 0, 0x241F}}})).sgx.present);
}

// A Skylake server with AVX-512, AMX's first instructions and APX, under
// an operating system that enables only the AVX state, then under one that
// never set OSXSAVE (as a dump tells it).
TEST(RegisterStates, FeaturesWhoseStatesTheSystemDoesNotEnableAreNotUsable) {
    const replay::RecordedProcessor processor =
        recordedAs("GenuineIntel", {{1, 0, {0, 0, (1u << 26) | (1u << 27) | (1u << 28), 0}},
                                    {7, 0, {1, 1u << 16, 0, amxTileBit}},
                                    {7, 1, {0, 0, 0, 1u << 21}}});
    const Detail avxOnly = decodeDetail(processor, RegisterState{true, 0x7});
    for (const Feature disabled : {Feature::avx512f, Feature::amx_tile, Feature::apx}) {
        EXPECT_TRUE(avxOnly.features.has(disabled)) << features::nameOf(disabled);
        EXPECT_TRUE(avxOnly.osDisabled.has(disabled)) << features::nameOf(disabled);
    }
    EXPECT_FALSE(avxOnly.osDisabled.has(Feature::avx));
    EXPECT_FALSE(avxOnly.osDisabled.has(Feature::xsave));
    EXPECT_TRUE(decoded(processor).osDisabled.empty());

    replay::RecordedProcessor noOsxsave = processor;
    noOsxsave.set(1, 0, {0, 0, (1u << 26) | (1u << 28), 0});
    const Detail fromDump = decoded(noOsxsave);
    EXPECT_TRUE(fromDump.osDisabled.has(Feature::avx));
    EXPECT_TRUE(fromDump.osDisabled.has(Feature::avx512f));
    EXPECT_FALSE(fromDump.osDisabled.has(Feature::xsave));
}

}  // namespace
}  // namespace tarvix::detail
