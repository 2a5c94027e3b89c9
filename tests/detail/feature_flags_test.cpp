// The feature table by leaf and register, read within the limits the
// processor reports and with each vendor's meaning, and recorded processors
// of several vendors and ages.
#include "feature_flags.h"

#include <ctype.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "dump_reader.h"
#include "recorded.h"

namespace tarvix::detail {
namespace {

using testing::Answer;
using testing::recordedWith;
using testing::vendorLeaf;
using testing::featureNamesOf;

constexpr uint32_t all = 0xFFFFFFFFu;

TEST(FeatureFlags, EachVendorsMeaningOfTheBitsVendorsDefineApart) {
    struct Case {
        const char* what;
        replay::RecordedProcessor processor;
        std::vector<std::string> expected;
    };
    const Answer allExtended1{0x80000001, 0, {0, 0, all, all}};
    const Case cases[] = {
        {"Intel defines three bits of 0x80000001 ECX and five of EDX",
         recordedWith({vendorLeaf("GenuineIntel", 1), {0x80000000, 0, {0x80000001, 0, 0, 0}},
                       allExtended1}),
         {"lahf_lm", "abm", "3dnowprefetch", "syscall", "nx", "pdpe1gb", "rdtscp", "lm"}},
        {"AMD defines the rest, and repeats leaf 1's EDX bits there",
         recordedWith({vendorLeaf("AuthenticAMD", 1), {0x80000000, 0, {0x80000001, 0, 0, 0}},
                       {0x80000001, 0, {0, 0, 0, 0xC0000801}}}),
         {"syscall", "3dnowext", "3dnow"}},
        {"Cyrix's extended MMX where AMD repeats FXSR",
         recordedWith({vendorLeaf("CyrixInstead", 1), {0x80000000, 0, {0x80000001, 0, 0, 0}},
                       {0x80000001, 0, {0, 0, 0, 1u << 24}}}),
         {"cxmmx"}},
        {"AMD defines only ARAT in leaf 6",
         recordedWith({vendorLeaf("AuthenticAMD", 6), {6, 0, {all, 0, 0, 0}}}), {"arat"}},
        {"PadLock only on Centaur and Zhaoxin",
         recordedWith({vendorLeaf("GenuineIntel", 0), {0xC0000000, 0, {0xC0000001, 0, 0, 0}},
                       {0xC0000001, 0, {0, 0, 0, 0xC}}}),
         {}},
        {"PadLock on VIA",
         recordedWith({vendorLeaf("CentaurHauls", 0), {0xC0000000, 0, {0xC0000001, 0, 0, 0}},
                       {0xC0000001, 0, {0, 0, 0, 0xC}}}),
         {"rng", "rng_en"}},
        {"PREFETCHIT0/1 at Intel's place",
         recordedWith({vendorLeaf("GenuineIntel", 7), {7, 0, {1, 0, 0, 0}},
                       {7, 1, {0, 0, 0, 1u << 14}}}),
         {"prefetchi"}},
        {"PREFETCHIT0/1 at AMD's place, Intel's reserved on AMD",
         recordedWith({vendorLeaf("AuthenticAMD", 7), {7, 0, {1, 0, 0, 0}},
                       {7, 1, {0, 0, 0, 1u << 14}}, {0x80000000, 0, {0x80000021, 0, 0, 0}},
                       {0x80000021, 0, {1u << 20, 0, 0, 0}}}),
         {"prefetchi"}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(featureNamesOf(test.processor), test.expected) << test.what;
    }
}

TEST(FeatureFlags, ReadsLeavesOnlyWithinTheLimitsTheProcessorReports) {
    struct Case {
        const char* what;
        replay::RecordedProcessor processor;
        std::vector<std::string> expected;
    };
    const Answer avx2{7, 0, {0, 1u << 5, 0, 0}};
    const Answer avxVnni{7, 1, {1u << 4, 0, 0, 0}};
    const Case cases[] = {
        {"leaf 7 within the limit", recordedWith({vendorLeaf("GenuineIntel", 7), avx2}),
         {"avx2"}},
        {"leaf 7 above the limit", recordedWith({vendorLeaf("GenuineIntel", 6), avx2}), {}},
        {"no leaf 7 recorded", recordedWith({vendorLeaf("GenuineIntel", 7)}), {}},
        {"no leaf 0: no limit", recordedWith({avx2}), {}},
        {"7.1 counted by 7.0", recordedWith({vendorLeaf("GenuineIntel", 7),
                                             {7, 0, {1, 0, 0, 0}}, avxVnni}),
         {"avx_vnni"}},
        {"7.1 beyond 7.0's count",
         recordedWith({vendorLeaf("GenuineIntel", 7), {7, 0, {0, 0, 0, 0}}, avxVnni}), {}},
        {"an extended leaf above the extended limit",
         recordedWith({vendorLeaf("AuthenticAMD", 1), {0x80000000, 0, {0x80000001, 0, 0, 0}},
                       {0x80000008, 0, {0, 1, 0, 0}}}),
         {}},
        {"an extended limit that is no extended leaf",
         recordedWith({vendorLeaf("AuthenticAMD", 1), {0x80000000, 0, {0x00000010, 0, 0, 0}},
                       {0x80000001, 0, {0, 0, 0, 1u << 29}}}),
         {}},
        {"PadLock above the Centaur limit",
         recordedWith({vendorLeaf("CentaurHauls", 0), {0xC0000000, 0, {0xC0000000, 0, 0, 0}},
                       {0xC0000001, 0, {0, 0, 0, 0xC}}}),
         {}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(featureNamesOf(test.processor), test.expected) << test.what;
    }
}

std::vector<std::string> wordsAfter(const std::string& text, const std::string& key) {
    std::vector<std::string> words;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, key.size(), key) == 0) {
            std::istringstream rest(line.substr(key.size()));
            for (std::string word; rest >> word;) {
                words.push_back(word);
            }
        }
    }
    return words;
}

TEST(FeatureFlags, RecordedProcessorsGiveTheFeaturesTheirSourcesName) {
    for (const char* name : {"intel_core_i7_8700k_coffeelake", "amd_ryzen9_5900x_vermeer"}) {
        const std::string path = std::string(TARVIX_DETAIL_PROCESSOR_DIR) + "/" + name + ".txt";
        replay::RecordedProcessor processor;
        replay::DumpError error;
        ASSERT_TRUE(replay::readDumpFile(path.c_str(), processor, error)) << error.message;
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        const std::vector<std::string> expected = wordsAfter(text.str(), "expect features ");
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_EQ(featureNamesOf(processor), expected) << name;
    }
}

TEST(FeatureFlags, OldProcessorsWithoutTheLaterLeaves) {
    // Leaves from tests/processors. The K6-2's data sheet gives SYSCALL and
    // 3DNow! in 0x80000001 EDX (the rest of it repeats leaf 1's); a WinChip
    // C6 stops at 0x80000000.
    struct Case {
        const char* name;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"amd_k6_2_chomper_stepping0",
         {"fpu", "vme", "de", "pse", "tsc", "msr", "mce", "cx8", "mmx", "syscall", "3dnow"}},
        {"centaur_winchip_c6", {"fpu", "de", "tsc", "msr", "mce", "cx8", "mmx"}},
    };
    for (const Case& test : cases) {
        const std::string path = std::string(TARVIX_PROCESSOR_DIR) + "/" + test.name + ".txt";
        replay::RecordedProcessor processor;
        replay::DumpError error;
        ASSERT_TRUE(replay::readDumpFile(path.c_str(), processor, error)) << error.message;
        EXPECT_EQ(featureNamesOf(processor), test.expected) << test.name;
    }
}

}  // namespace
}  // namespace tarvix::detail
