// tarvix-info in this process, through the replay seam it ships with, on a
// machine that writes down what the seam asked of it: which runs sleep and
// read the counter and clock, and which answer at once.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "info.h"
#include "support/processor_expectations.h"
#include "support/watched_machine.h"

namespace tarvix::testing {
namespace {

struct InfoRun {
    int exitCode;
    std::string out;
    std::string err;
};

InfoRun runInfoInThisProcess(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "tarvix-info");
    std::ostringstream out;
    std::ostringstream err;
    const info::Console console{out, err, stdin, false, 80};
    const int exitCode = info::run(static_cast<int>(arguments.size()), arguments.data(), console);
    return {exitCode, out.str(), err.str()};
}

replay::RecordedProcessor recorded(const char* name) {
    return loadProcessor(processorFile(name));
}

TEST(TarvixInfoOnThisMachine, MeasuresTheClockOnlyWhenAskedToReport) {
    machine::install(recorded("amd_epyc_zen3_virtual"));
    const InfoRun measured = runInfoInThisProcess({"--json"});
    EXPECT_EQ(measured.exitCode, 0) << measured.err;
    EXPECT_EQ(machine::watched().sleeps, std::vector<uint32_t>{1000});
    EXPECT_GT(machine::watched().counterReadings, 0u);

    // The EPYC has sse2 but not 3dnow.
    const struct {
        std::vector<const char*> arguments;
        int exitCode;
    } atOnce[] = {
        {{"--no-clock"}, 0}, {{"--no-clock", "--json"}, 0}, {{"--has", "sse2"}, 0},
        {{"--has", "sse2,3dnow", "--json"}, 1}, {{"--save", "-"}, 0},
    };
    for (const auto& [arguments, exitCode] : atOnce) {
        machine::install(recorded("amd_epyc_zen3_virtual"));
        const InfoRun run = runInfoInThisProcess(arguments);
        EXPECT_EQ(run.exitCode, exitCode) << arguments.front() << ": " << run.err;
        EXPECT_GT(machine::watched().queries, 0u) << arguments.front();
        EXPECT_EQ(machine::watched().sleeps, std::vector<uint32_t>{}) << arguments.front();
        EXPECT_EQ(machine::watched().counterReadings, 0u) << arguments.front();
        EXPECT_EQ(machine::watched().clockReadings, 0u) << arguments.front();
    }
}

TEST(TarvixInfoOnThisMachine, SavesNothingWithoutTheIdentificationInstruction) {
    replay::RecordedProcessor without486 = recorded("amd_k6_model7");
    without486.hasIdentificationInstruction = false;
    machine::install(without486);
    const InfoRun run = runInfoInThisProcess({"--save", "-"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "tarvix-info: this processor has no identification instruction (CPUID): no leaves "
              "to save\n");
    EXPECT_EQ(machine::watched().queries, 0u);
}

// Granite Rapids under a system whose XCR0 (the watched machine's 0xE7)
// enables AVX-512 but not AMX's tiles: AMX is there and not usable.
TEST(TarvixInfoOnThisMachine, HasAnswersWhatTheOperatingSystemEnables) {
    const replay::RecordedProcessor graniteRapids =
        loadProcessor(std::string(TARVIX_RECENT_PROCESSOR_DIR) + "/intel_xeon_6_granite_rapids.txt");
    machine::install(graniteRapids);
    const InfoRun usable = runInfoInThisProcess({"--has", "avx512f,AMX_TILE"});
    EXPECT_EQ(usable.exitCode, 1) << usable.err;
    EXPECT_EQ(usable.out,
              "this processor: AMX_TILE present but not usable: the operating system does not "
              "enable its registers (XCR0 0x00000000000000e7 lacks 0x0000000000060000)\n");
    machine::install(graniteRapids);
    EXPECT_EQ(runInfoInThisProcess({"--has", "avx512f,amx_tile", "--cpuid-bit"}).exitCode, 0);

    machine::install(graniteRapids);
    const InfoRun json = runInfoInThisProcess({"--detail", "--json", "--no-clock"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"xcr0\":\"0x00000000000000e7\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"osDisabled\":[\"amx_bf16\",\"amx_tile\",\"amx_int8\","),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"permitted\":null"), std::string::npos) << json.out;
}

}  // namespace
}  // namespace tarvix::testing
