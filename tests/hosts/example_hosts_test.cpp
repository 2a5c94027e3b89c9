// The example hosts in examples/ load the built library themselves, probe
// and print the record and the list: what they read must be what tarvix-info
// decodes on the same processor, this one or, through the replay build, a
// recorded one.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

struct HostReport {
    DecodedRecord record;
    std::string mhz;
    std::string ghz;
    std::vector<std::string> capLines;  // "INDEX BIT NAME"
};

// "FIELD VALUE" lines, then "cap INDEX BIT NAME" lines.
HostReport parseHostReport(const std::string& output) {
    std::map<std::string, std::string> fields;
    HostReport report;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        const std::string field = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (field == "cap") {
            report.capLines.push_back(value);
            report.record.caps.push_back(value.substr(value.rfind(' ') + 1));
        } else {
            fields[field] = value;
        }
    }
    try {
        DecodedRecord& record = report.record;
        record.vendor = fields.at("vendor");
        record.maxLeaf = std::stoi(fields.at("maxLeaf"));
        record.maxExtLeaf = static_cast<uint32_t>(std::stoul(fields.at("maxExtLeaf")));
        record.extFeaturesEdx = static_cast<uint32_t>(std::stoul(fields.at("extFeaturesEdx")));
        record.extFeaturesEcx = static_cast<uint32_t>(std::stoul(fields.at("extFeaturesEcx")));
        record.brandString = fields.at("brandString");
        if (fields.at("modelName") != "(none)") {
            record.modelName = fields.at("modelName");
        }
        record.family = std::stoi(fields.at("family"));
        record.model = static_cast<uint32_t>(std::stoul(fields.at("model")));
        record.stepping = static_cast<uint32_t>(std::stoul(fields.at("stepping")));
        report.mhz = fields.at("mhz");
        report.ghz = fields.at("ghz");
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unreadable host report (" << error.what() << "):\n" << output;
    }
    return report;
}

// How the hosts print a clock rate.
std::string printedRate(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// The host printed what tarvix-info prints for these arguments; the clock
// measured when tarvix-info's was, or exactly the rate a replay plays.
void expectAsTarvixInfoDecodes(const ProcessResult& host, const std::vector<std::string>& infoArguments,
                               std::optional<double> playedMhz = std::nullopt) {
    ASSERT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(host.err, "");
    const HostReport report = parseHostReport(host.out);

    const ProcessResult info = runTarvixInfo(infoArguments);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const nlohmann::json wanted = nlohmann::json::parse(info.out);
    expectSameDecode(report.record, recordFromJson(wanted));
    const bool hasTsc = std::count(report.record.caps.begin(), report.record.caps.end(), "tsc") > 0;
    if (playedMhz) {
        const double mhz = hasTsc ? *playedMhz : 0.0;
        EXPECT_EQ(report.mhz, printedRate(mhz));
        EXPECT_EQ(report.ghz, printedRate(mhz >= 1000.0 ? mhz / 1000.0 : 0.0));
    } else {
        // The rate differs from one measurement to the next; whether there
        // is one does not.
        EXPECT_EQ(std::stod(report.mhz) > 0.0, wanted["mhz"].get<double>() > 0.0);
    }

    std::vector<std::string> wantedCapLines;
    for (const nlohmann::json& entry : wanted["caps"]) {
        wantedCapLines.push_back(std::to_string(entry["index"].get<int>()) + " " +
                                 std::to_string(entry["bit"].get<int>()) + " " +
                                 entry["name"].get<std::string>());
    }
    EXPECT_EQ(report.capLines, wantedCapLines);
}

#if defined(TARVIX_PYTHON)
// The Python example on this library, with the module from the tree (writing
// no byte code into it).
ProcessResult pythonHost(const char* library) {
    setEnvironment("PYTHONPATH", TARVIX_PYTHON_MODULE_DIR);
    setEnvironment("PYTHONDONTWRITEBYTECODE", "1");
    return runProcess({TARVIX_PYTHON, TARVIX_PYTHON_EXAMPLE_PATH, library});
}
#endif

TEST(ExampleHosts, CHostLoadingTheLibraryAtRunTime) {
    expectAsTarvixInfoDecodes(runProcess({TARVIX_LOAD_EXAMPLE_PATH, TARVIX_LIBRARY_PATH}), {"--json"});
}

TEST(ExampleHosts, CHostNamesALibraryItCannotLoad) {
    const ProcessResult host = runProcess({TARVIX_LOAD_EXAMPLE_PATH, "no-such-tarvix-library"});
    EXPECT_EQ(host.exitCode, 1);
    EXPECT_EQ(host.err, "cannot load no-such-tarvix-library\n");
}

TEST(ExampleHosts, PythonHostThroughTheModule) {
#if defined(TARVIX_PYTHON)
    expectAsTarvixInfoDecodes(pythonHost(TARVIX_LIBRARY_PATH), {"--json"});
#else
    GTEST_SKIP() << "no python3 that can load this target's library";
#endif
}

// The same hosts, unchanged, against the replay build: they see what
// tarvix-info decodes for the dump, and exactly the rate it is played at.
class ReplayedHosts : public ::testing::TestWithParam<PlayCase> {
protected:
    void SetUp() override {
        setReplayEnvironment(dump().c_str(), GetParam().mhz);
    }
    std::string dump() const { return processorFile(GetParam().processor); }
    std::optional<double> rate() const {
        return GetParam().mhz != nullptr ? atof(GetParam().mhz) : 0.0;
    }
};

TEST_P(ReplayedHosts, CHost) {
    expectAsTarvixInfoDecodes(runProcess({TARVIX_LOAD_EXAMPLE_PATH, TARVIX_REPLAY_LIBRARY_PATH}),
                              {"--load", dump(), "--json"}, rate());
}

TEST_P(ReplayedHosts, PythonHost) {
#if defined(TARVIX_PYTHON)
    expectAsTarvixInfoDecodes(pythonHost(TARVIX_REPLAY_LIBRARY_PATH), {"--load", dump(), "--json"},
                              rate());
#else
    GTEST_SKIP() << "no python3 that can load this target's library";
#endif
}

TEST_P(ReplayedHosts, CHostThroughTheLauncher) {
#if defined(TARVIX_REPLAY_LAUNCHER_PATH)
    // The variables come from the launcher's command line alone.
    setReplayEnvironment(nullptr, "1");
    std::vector<std::string> command{TARVIX_REPLAY_LAUNCHER_PATH, dump()};
    if (GetParam().mhz != nullptr) {
        command.insert(command.end(), {"--mhz", GetParam().mhz});
    }
    // The host asks the loader for libtarvix.so.1 by name.
    command.insert(command.end(), {"--", TARVIX_LOAD_EXAMPLE_PATH});
    expectAsTarvixInfoDecodes(runProcess(command), {"--load", dump(), "--json"}, rate());
#else
    GTEST_SKIP() << "tarvix-replay runs on Linux";
#endif
}

INSTANTIATE_TEST_SUITE_P(Processors, ReplayedHosts, ::testing::ValuesIn(playCases()),
                         [](const ::testing::TestParamInfo<PlayCase>& info) {
                             return playCaseName(info.param);
                         });

}  // namespace
}  // namespace tarvix::testing
