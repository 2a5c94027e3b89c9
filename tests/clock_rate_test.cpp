// The clock rate from a scripted counter and clock.
#include "support/probe_fixture.h"

namespace tarvix::testing {
namespace {

using ClockRateTest = ProbeTest;

constexpr uint32_t timestampCounterBit = 1u << 4;

// The readings of one measurement: the clock is read once to warm it before
// each counter reading, and again right after it.
seam::ScriptedTime measuring(uint64_t ticksBefore, uint64_t ticksAfter, replay::ClockReading before,
                             replay::ClockReading after) {
    return {{ticksBefore, ticksAfter}, {before, before, after, after}};
}

void probeWithTime(seam::ScriptedTime time, uint32_t edx1 = timestampCounterBit) {
    seam::installProcessor(processor({vendorLeaf("GenuineIntel"), {1, {0x00000F13, 0, 0, edx1}}}),
                           std::move(time));
    getCPUInfo();
}

TEST_F(ClockRateTest, RateIsTicksPerMicrosecondOfTheSleep) {
    struct RateCase {
        uint64_t ticks;
        int32_t elapsedMicroseconds;
        double mhz;
        double ghz;
    };
    const RateCase cases[] = {
        {1000000000, 1000000, 1000.0, 1.0},   // exactly 1000 MHz is 1 GHz
        {3700000000, 1000000, 3700.0, 3.7},
        {999999999, 1000000, 999.999999, 0.0}, // below 1000 MHz: no GHz
        {200000000, 1000000, 200.0, 0.0},
        {4200000000, 1050000, 4000.0, 4.0},   // an overslept sleep still measures right
    };
    for (const RateCase& c : cases) {
        resetLibrary();
        // The counter starts high, so the difference wraps nothing away.
        const uint64_t start = 0xFFFFFFFF00000000u;
        const int32_t end = c.elapsedMicroseconds + 999999;
        probeWithTime(measuring(start, start + c.ticks, {1000, 999999},
                                {1000 + end / 1000000, end % 1000000}));
        EXPECT_DOUBLE_EQ(ProcInfo.mhz, c.mhz) << c.ticks;
        EXPECT_DOUBLE_EQ(ProcInfo.ghz, c.ghz) << c.ticks;
    }
}

TEST_F(ClockRateTest, GhzIsTheStoredMhzDividedBy1000Exactly) {
    // 3333.333333... MHz has no exact binary form: the quotient must be
    // rounded to the stored double before GHz is taken from it.
    for (const uint64_t ticks : {3333333333u, 2718281828u, 1414213562u, 1732050807u}) {
        resetLibrary();
        probeWithTime(measuring(0, ticks, {0, 0}, {0, 999999}));
        const volatile double expected = ProcInfo.mhz / 1000.0;
        EXPECT_EQ(ProcInfo.ghz, expected) << ticks;
        EXPECT_GT(ProcInfo.ghz, 1.0) << ticks;
    }
}

TEST_F(ClockRateTest, EachCounterReadingIsPairedWithAWarmClockAroundOneSecondSleep) {
    probeWithTime(measuring(100, 3000100, {5, 0}, {6, 0}));
    EXPECT_EQ(seam::observed().counterReadings, 2u);
    EXPECT_EQ(seam::observed().clockReadings, 4u);
    EXPECT_EQ(seam::observed().sleeps, std::vector<uint32_t>{1000});
    EXPECT_EQ(ProcInfo.mhz, 3.0);
}

TEST_F(ClockRateTest, CounterWrappingAroundStillMeasures) {
    probeWithTime(measuring(0xFFFFFFFFFFFFFF00u, 2999999744u, {0, 0}, {1, 0}));
    EXPECT_DOUBLE_EQ(ProcInfo.mhz, 3000.0);
}

TEST_F(ClockRateTest, WithoutATimestampCounterNothingIsMeasured) {
    probeWithTime(measuring(0, 3000000000u, {0, 0}, {1, 0}), 0);
    EXPECT_EQ(seam::observed().counterReadings, 0u);
    EXPECT_EQ(seam::observed().clockReadings, 0u);
    EXPECT_EQ(seam::observed().sleeps.size(), 0u);
    EXPECT_EQ(ProcInfo.mhz, 0.0);
    EXPECT_EQ(ProcInfo.ghz, 0.0);
}

TEST_F(ClockRateTest, ReadingsThatMeasureNothingKeepTheEarlierRate) {
    probeWithTime(measuring(0, 2500000000u, {0, 0}, {1, 0}));
    ASSERT_EQ(ProcInfo.mhz, 2500.0);
    struct Readings {
        const char* what;
        seam::ScriptedTime time;
    };
    const Readings faults[] = {
        {"counter stood still", measuring(7, 7, {0, 0}, {1, 0})},
        {"counter went backwards", measuring(5000, 10, {0, 0}, {1, 0})},
        {"clock stood still", measuring(0, 1000, {3, 500}, {3, 500})},
        {"clock went backwards", measuring(0, 1000, {3, 500}, {2, 900000})},
        {"clock readings at the ends of their range",
         measuring(0, 1000, {INT32_MAX, 999999}, {INT32_MIN, 0})},
    };
    for (const Readings& fault : faults) {
        probeWithTime(fault.time);
        EXPECT_EQ(ProcInfo.mhz, 2500.0) << fault.what;
        EXPECT_EQ(ProcInfo.ghz, 2.5) << fault.what;
    }
}

TEST_F(ClockRateTest, ARateBelow1000MHzKeepsAnEarlierGHz) {
    probeWithTime(measuring(0, 2500000000u, {0, 0}, {1, 0}));
    probeWithTime(measuring(0, 500000000u, {0, 0}, {1, 0}));
    EXPECT_EQ(ProcInfo.mhz, 500.0);
    EXPECT_EQ(ProcInfo.ghz, 2.5);
}

TEST_F(ClockRateTest, ClockReadingsFarApartDoNotOverflow) {
    // 68 years of microseconds would overflow 32-bit arithmetic.
    probeWithTime(measuring(0, 4000000000000000000u, {-2000000000, 0}, {2000000000, 0}));
    EXPECT_DOUBLE_EQ(ProcInfo.mhz, 1000.0);
}

}  // namespace
}  // namespace tarvix::testing
