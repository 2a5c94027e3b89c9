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

}  // namespace
}  // namespace tarvix::testing
