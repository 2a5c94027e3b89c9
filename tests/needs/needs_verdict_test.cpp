// Verdicts over a processor's features and register states, and the level
// that used features imply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "verdict.h"

namespace tarvix::needs {
namespace {

using features::Level;
using detail::RegisterState;

std::vector<FeatureId> ids(std::initializer_list<const char*> names) {
    std::vector<FeatureId> list;
    for (const char* name : names) {
        list.push_back(featureId(name));
    }
    return list;
}

features::FeatureSet setOf(std::initializer_list<const char*> names) {
    features::FeatureSet set;
    for (const char* name : names) {
        set.add(featureId(name));
    }
    return set;
}

std::string shown(const std::vector<Lack>& lacking) {
    std::string text;
    for (const Lack& lack : lacking) {
        text += (text.empty() ? "" : " ") + std::string(features::nameOf(lack.feature)) +
                (lack.registersOff ? "(off)" : "");
    }
    return text;
}

TEST(NeedsVerdict, AProcessorLacksWhatItDoesNotHaveOrDoesNotEnable) {
    const features::FeatureSet haswell = setOf({"fpu", "cmov", "sse", "sse2", "lm", "avx",
                                           "avx2", "osxsave", "popcnt"});
    const features::FeatureSet noXsaveEnabled = setOf({"fpu", "sse2", "lm", "avx", "avx2"});
    const features::FeatureSet skylakeServer = setOf({"lm", "avx", "avx2", "osxsave", "avx512f"});
    const features::FeatureSet pentium4 = setOf({"fpu", "cmov", "sse", "sse2"});
    constexpr RegisterState fromDump{};
    struct Case {
        const char* what;
        std::vector<FeatureId> used;
        Machine machine;
        const features::FeatureSet& processor;
        RegisterState state;
        const char* lacking;
    };
    const Case cases[] = {
        {"AVX2 on Haswell", ids({"avx", "avx2"}), Machine::x86_64, haswell, fromDump, ""},
        {"AVX2 where OSXSAVE is off", ids({"avx", "avx2"}), Machine::x86_64, noXsaveEnabled,
         fromDump, "avx(off) avx2(off)"},
        {"AVX2 with XCR0 known to enable it", ids({"avx2"}), Machine::x86_64, noXsaveEnabled,
         {true, 0x7}, ""},
        {"AVX-512 with XCR0 enabling only AVX", ids({"avx512f"}), Machine::x86_64, skylakeServer,
         {true, 0x7}, "avx512f(off)"},
        {"AVX-512 with XCR0 enabling it", ids({"avx512f"}), Machine::x86_64, skylakeServer,
         {true, 0xe7}, ""},
        {"AVX-512 on Haswell", ids({"avx2", "avx512f", "avx512bw"}), Machine::x86_64, haswell,
         fromDump, "avx512f avx512bw"},
        {"64-bit code without long mode", ids({"sse2"}), Machine::x86_64, pentium4, fromDump,
         "lm"},
        {"32-bit code without long mode", ids({"popcnt", "sse2"}), Machine::i386, pentium4,
         fromDump, "popcnt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(lackingFeatures(c.used, c.machine, c.processor, c.state)), c.lacking)
            << c.what;
    }
}

TEST(NeedsVerdict, TheImpliedLevelIsTheLowestThatListsEveryUsedFeature) {
    struct Case {
        std::vector<FeatureId> used;
        Machine machine;
        std::optional<Level> level;
    };
    const Case cases[] = {
        {{}, Machine::x86_64, Level::baseline},
        {ids({"sse2", "cmov"}), Machine::x86_64, Level::baseline},
        // AES and SHA are in no level.
        {ids({"aes", "sha_ni", "pclmulqdq"}), Machine::x86_64, Level::baseline},
        {ids({"popcnt", "aes"}), Machine::x86_64, Level::v2},
        {ids({"sse4_2", "movbe"}), Machine::x86_64, Level::v3},
        {ids({"abm"}), Machine::x86_64, Level::v3},
        {ids({"avx512bw", "popcnt"}), Machine::x86_64, Level::v4},
        {ids({"avx512_vnni"}), Machine::x86_64, Level::baseline},
        {ids({"avx2"}), Machine::i386, std::nullopt},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(impliedLevel(cases[i].used, cases[i].machine), cases[i].level) << "case " << i;
    }
}

}  // namespace
}  // namespace tarvix::needs
