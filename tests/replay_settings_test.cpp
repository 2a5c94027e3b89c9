// The clock rate a replay takes: what it accepts, exactly, and what the
// refusal tells about the range.
#include "replay_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvix::replay {
namespace {

TEST(ReplayClockRate, TakesEveryRateInItsRangeExactly) {
    const struct {
        const char* text;
        uint64_t ticksPerSecond;
    } rates[] = {
        {"2400", 2400000000},
        {"2400.5", 2400500000},
        {"0.000001", 1},
        {"999999999.999999", 999999999999999},
        {"0000000001", 1000000},  // leading zeros are not digits of the rate
        {"000000000000350.25", 350250000},
    };
    for (const auto& rate : rates) {
        uint64_t ticks = 0;
        EXPECT_TRUE(parseMhz(rate.text, ticks)) << rate.text;
        EXPECT_EQ(ticks, rate.ticksPerSecond) << rate.text;
    }
}

TEST(ReplayClockRate, RefusesRatesOutsideItsRangeAndSaysWhichItIs) {
    for (const char* text : {"1000000000", "0", "0.0000001", "0.0000000", "", ".5", "5.", "-1",
                             "+1", "2.4e3", "2400 ", "0x960"}) {
        uint64_t ticks = 0;
        EXPECT_FALSE(parseMhz(text, ticks)) << text;
    }
    const std::string expected = mhzExpected;
    EXPECT_NE(expected.find("0.000001"), std::string::npos) << expected;
    EXPECT_NE(expected.find("999999999.999999"), std::string::npos) << expected;
}

}  // namespace
}  // namespace tarvix::replay
