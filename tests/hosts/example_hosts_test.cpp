// The example hosts in examples/ load the built library themselves, probe
// this processor and print the record and the list: what they read must be
// what tarvix-info decodes on the same processor.
#include <gtest/gtest.h>

#include <sstream>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

struct HostReport {
    DecodedRecord record;
    double mhz = -1.0;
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
        report.mhz = std::stod(fields.at("mhz"));
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unreadable host report (" << error.what() << "):\n" << output;
    }
    return report;
}

void expectAsTarvixInfoDecodes(const ProcessResult& host) {
    ASSERT_EQ(host.exitCode, 0) << host.err;
    const HostReport report = parseHostReport(host.out);

    const ProcessResult info = runInfo({"--json"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const nlohmann::json live = nlohmann::json::parse(info.out);
    const DecodedRecord wanted = recordFromJson(live);
    const DecodedRecord& got = report.record;
    EXPECT_EQ(got.vendor, wanted.vendor);
    EXPECT_EQ(got.maxLeaf, wanted.maxLeaf);
    EXPECT_EQ(got.maxExtLeaf, wanted.maxExtLeaf);
    EXPECT_EQ(got.extFeaturesEdx, wanted.extFeaturesEdx);
    EXPECT_EQ(got.extFeaturesEcx, wanted.extFeaturesEcx);
    EXPECT_EQ(got.brandString, wanted.brandString);
    EXPECT_EQ(got.modelName, wanted.modelName);
    EXPECT_EQ(got.family, wanted.family);
    EXPECT_EQ(got.model, wanted.model);
    EXPECT_EQ(got.stepping, wanted.stepping);
    // The rate differs from one measurement to the next; whether there is one
    // does not.
    EXPECT_EQ(report.mhz > 0.0, live["mhz"].get<double>() > 0.0);

    std::vector<std::string> wantedCapLines;
    for (const nlohmann::json& entry : live["caps"]) {
        wantedCapLines.push_back(std::to_string(entry["index"].get<int>()) + " " +
                                 std::to_string(entry["bit"].get<int>()) + " " +
                                 entry["name"].get<std::string>());
    }
    EXPECT_EQ(report.capLines, wantedCapLines);
}

TEST(ExampleHosts, CHostLoadingTheLibraryAtRunTime) {
    expectAsTarvixInfoDecodes(runProcess({TARVIX_LOAD_EXAMPLE_PATH, TARVIX_LIBRARY_PATH}));
}

TEST(ExampleHosts, CHostNamesALibraryItCannotLoad) {
    const ProcessResult host = runProcess({TARVIX_LOAD_EXAMPLE_PATH, "no-such-tarvix-library"});
    EXPECT_EQ(host.exitCode, 1);
    EXPECT_EQ(host.err, "cannot load no-such-tarvix-library\n");
}

TEST(ExampleHosts, PythonHostThroughTheModule) {
#if defined(TARVIX_PYTHON)
    // The module from the tree, writing no byte code into it.
    setEnvironment("PYTHONPATH", TARVIX_PYTHON_MODULE_DIR);
    setEnvironment("PYTHONDONTWRITEBYTECODE", "1");
    setEnvironment("TARVIX_LIBRARY", TARVIX_LIBRARY_PATH);
    expectAsTarvixInfoDecodes(runProcess({TARVIX_PYTHON, TARVIX_PYTHON_EXAMPLE_PATH}));
#else
    GTEST_SKIP() << "no python3 that can load this target's library";
#endif
}

}  // namespace
}  // namespace tarvix::testing
