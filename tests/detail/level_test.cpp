// The x86-64 levels as the psABI defines them, each at its boundary, and the
// register states the operating system must enable.
#include "level.h"

#include <gtest/gtest.h>


namespace tarvix::detail {
namespace {

using features::Feature;
using features::featureCalled;
using features::FeatureSet;

FeatureSet featuresUpTo(Level top) {
    FeatureSet features;
    for (Level level : {Level::baseline, Level::v2, Level::v3, Level::v4}) {
        if (static_cast<int>(level) > static_cast<int>(top)) {
            break;
        }
        features.unite(features::levelFeatures(level));
    }
    return features;
}

FeatureSet without(FeatureSet features, const char* name) {
    features.remove(featureCalled(name));
    return features;
}

constexpr RegisterState fromDump{};
constexpr RegisterState avx512Enabled{true, 0xE7};
constexpr RegisterState avxEnabled{true, 0x07};
constexpr RegisterState sseOnly{true, 0x03};

TEST(Level, EachLevelNeedsEveryFeatureItListsAndTheOperatingSystemsStates) {
    struct Case {
        const char* what;
        FeatureSet features;
        RegisterState state;
        Level expected;
    };
    const Case cases[] = {
        {"nothing", {}, fromDump, Level::none},
        {"no long mode", without(featuresUpTo(Level::v4), "lm"), fromDump, Level::none},
        {"baseline", featuresUpTo(Level::baseline), fromDump, Level::baseline},
        {"v2 without cx16", without(featuresUpTo(Level::v2), "cx16"), fromDump, Level::baseline},
        {"v2 without lahf_lm", without(featuresUpTo(Level::v2), "lahf_lm"), fromDump,
         Level::baseline},
        {"v2", featuresUpTo(Level::v2), fromDump, Level::v2},
        {"v3 without movbe", without(featuresUpTo(Level::v3), "movbe"), fromDump, Level::v2},
        {"v3 without lzcnt", without(featuresUpTo(Level::v3), "abm"), fromDump, Level::v2},
        {"v3 without osxsave", without(featuresUpTo(Level::v3), "osxsave"), fromDump, Level::v2},
        {"v3", featuresUpTo(Level::v3), fromDump, Level::v3},
        {"v3, AVX state off", featuresUpTo(Level::v3), sseOnly, Level::v2},
        {"v3, AVX state on", featuresUpTo(Level::v3), avxEnabled, Level::v3},
        {"v4 without avx512vl", without(featuresUpTo(Level::v4), "avx512vl"), fromDump,
         Level::v3},
        {"v4", featuresUpTo(Level::v4), fromDump, Level::v4},
        {"v4, AVX-512 state off", featuresUpTo(Level::v4), avxEnabled, Level::v3},
        {"v4, AVX-512 state on", featuresUpTo(Level::v4), avx512Enabled, Level::v4},
        {"v4 features without v2's popcnt", without(featuresUpTo(Level::v4), "popcnt"), fromDump,
         Level::baseline},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(decodeLevel(test.features, test.state), test.expected) << test.what;
    }
}

TEST(Level, NamesAreThePsAbis) {
    EXPECT_EQ(features::levelName(Level::none), nullptr);
    EXPECT_STREQ(features::levelName(Level::baseline), "x86-64");
    EXPECT_STREQ(features::levelName(Level::v2), "x86-64-v2");
    EXPECT_STREQ(features::levelName(Level::v3), "x86-64-v3");
    EXPECT_STREQ(features::levelName(Level::v4), "x86-64-v4");
}

}  // namespace
}  // namespace tarvix::detail
