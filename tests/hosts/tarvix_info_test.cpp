// tarvix-info as its users run it: recorded processors and this one, each
// dump format, bad input and bad command lines.
#include <gtest/gtest.h>
#include <stdio.h>

#include <sstream>

#include "recorded_processor.h"
#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

nlohmann::json jsonOf(const ProcessResult& run) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    nlohmann::json parsed = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << run.out;
    return parsed;
}

// Everything but the clock.
nlohmann::json withoutClock(nlohmann::json record) {
    record.erase("mhz");
    record.erase("ghz");
    return record;
}

class LoadedProcessor : public ::testing::TestWithParam<std::string> {};

TEST_P(LoadedProcessor, DecodesAsItsExpectLinesSay) {
    const nlohmann::json record = jsonOf(runInfo({"--load", GetParam(), "--json"}));
    expectAsRecorded(GetParam(), recordFromJson(record));
    EXPECT_EQ(record.value("mhz", -1.0), 0.0);
    EXPECT_EQ(record.value("ghz", -1.0), 0.0);
    int position = 0;
    for (const nlohmann::json& entry : record["caps"]) {
        EXPECT_EQ(entry["index"], position++) << entry;
        EXPECT_TRUE(entry["bit"].is_number_integer()) << entry;
    }
}

INSTANTIATE_TEST_SUITE_P(Processors, LoadedProcessor, ::testing::ValuesIn(processorFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return processorTestName(info.param);
                         });

// The leaf numbers of a dump that --save wrote, in order.
std::vector<uint32_t> savedLeafNumbers(const std::string& dump) {
    std::istringstream lines(dump);
    std::vector<uint32_t> leaves;
    std::string line;
    while (std::getline(lines, line)) {
        // A Windows build writes its text files with CRLF line ends.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        unsigned leaf = 0;
        char end = 0;
        EXPECT_EQ(sscanf(line.c_str(), "CPUID %8X: %*8X-%*8X-%*8X-%*8X%c", &leaf, &end), 1)
            << line;
        leaves.push_back(leaf);
    }
    return leaves;
}

TEST(TarvixInfo, SavedLeavesLoadAsThisProcessorDecodes) {
    const nlohmann::json live = jsonOf(runInfo({"--json"}));
    const std::string dump = temporaryPath(".txt");
    const ProcessResult save = runInfo({"--save", dump});
    ASSERT_EQ(save.exitCode, 0) << save.err;
    EXPECT_EQ(save.out, "");
    EXPECT_EQ(withoutClock(jsonOf(runInfo({"--load", dump, "--json"}))), withoutClock(live));

    // Every standard leaf and every extended leaf up to the highest, in order.
    std::vector<uint32_t> wanted;
    for (uint32_t leaf = 0; leaf <= live["maxLeaf"].get<uint32_t>(); ++leaf) {
        wanted.push_back(leaf);
    }
    const uint32_t maxExtLeaf = live["maxExtLeaf"].get<uint32_t>();
    for (uint32_t leaf = 0x80000000u; leaf == 0x80000000u || leaf <= maxExtLeaf; ++leaf) {
        wanted.push_back(leaf);
    }
    EXPECT_EQ(savedLeafNumbers(readFile(dump)), wanted);

    // Standard output gets the same leaves (those naming the core that ran
    // the process aside: each run may be on another one).
    const ProcessResult toOutput = runInfo({"--save", "-"});
    EXPECT_EQ(toOutput.exitCode, 0) << toOutput.err;
    EXPECT_EQ(savedLeafNumbers(toOutput.out), wanted);
}

TEST(TarvixInfo, ConvertsALoadedDumpToItsOwnFormat) {
    const std::string fixture = processorFiles().front();
    const ProcessResult saved = runInfo({"--load", fixture, "--save", "-"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(withoutClock(jsonOf(runInfo({"--load", "-", "--json"}, saved.out))),
              withoutClock(jsonOf(runInfo({"--load", fixture, "--json"}))));
}

// A recorded processor's leaves in the cpuid tool's and libcpuid's raw
// formats, with their headers, other sub-leaves and a second processor.
std::string rawCpuidDump(const replay::RecordedProcessor& processor) {
    std::string dump = "CPU 0:\n";
    char line[128];
    for (const auto& [leaf, answer] : leavesOf(processor)) {
        for (const unsigned subLeaf : {0u, 1u}) {
            const unsigned noise = subLeaf * 0x11111111u;
            snprintf(line, sizeof line, "   0x%08x 0x%02x: eax=0x%08x ebx=0x%08x ecx=0x%08x edx=0x%08x\n",
                     leaf, subLeaf, answer.eax ^ noise, answer.ebx ^ noise, answer.ecx ^ noise,
                     answer.edx ^ noise);
            dump += line;
        }
    }
    return dump + "CPU 1:\n   0x00000000 0x00: eax=0x00000001 ebx=0x0 ecx=0x0 edx=0x0\n";
}

std::string libcpuidDump(const replay::RecordedProcessor& processor) {
    std::string dump = "version=0.6.2\n\n_________________ Logical CPU #0 _________________\n";
    char line[128];
    for (const auto& [leaf, answer] : leavesOf(processor)) {
        const bool extended = leaf >= 0x80000000u;
        snprintf(line, sizeof line, "%s_cpuid[%u]=%08x %08x %08x %08x\n",
                 extended ? "ext" : "basic", extended ? leaf - 0x80000000u : leaf, answer.eax,
                 answer.ebx, answer.ecx, answer.edx);
        dump += line;
    }
    dump += "intel_fn4[0]=00000000 00000000 00000000 00000000\n";
    return dump + "\n_________________ Logical CPU #1 _________________\n"
                  "basic_cpuid[0]=00000001 00000000 00000000 00000000\n";
}

TEST(TarvixInfo, ReadsEachDumpFormat) {
    for (const std::string& fixture : processorFiles()) {
        const replay::RecordedProcessor recorded = loadProcessor(fixture);
        const nlohmann::json wanted = jsonOf(runInfo({"--load", fixture, "--json"}));
        for (const std::string& dump : {rawCpuidDump(recorded), libcpuidDump(recorded)}) {
            const std::string path = temporaryPath(".txt");
            writeFile(path, dump);
            EXPECT_EQ(jsonOf(runInfo({"--load", path, "--json"})), wanted) << fixture << "\n"
                                                                          << dump;
            EXPECT_EQ(jsonOf(runInfo({"--load", "-", "--json"}, dump)), wanted) << fixture;
        }
    }
}

TEST(TarvixInfo, EscapesBrandBytesThatAreNotText) {
    // "Brand" with bytes 0xE9, 0xFF and 0x01 in it: no UTF-8.
    const std::string dump =
        "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n"
        "CPUID 00000001: 00000F13-00000000-00000000-00000000\n"
        "CPUID 80000000: 80000004-00000000-00000000-00000000\n"
        "CPUID 80000002: 6EE97242-0001FF64-00000000-00000000\n";
    const nlohmann::json record = jsonOf(runInfo({"--load", "-", "--json"}, dump));
    EXPECT_EQ(recordFromJson(record).brandString, "Br\xE9nd\xFF\x01");
    const ProcessResult ascii = runInfo({"--load", "-", "--json"}, dump);
    EXPECT_NE(ascii.out.find(R"("brandString": "Br\u00e9nd\u00ff\u0001")"), std::string::npos)
        << ascii.out;

    const ProcessResult report = runInfo({"--load", "-"}, dump);
    EXPECT_EQ(report.exitCode, 0) << report.err;
    EXPECT_NE(report.out.find("\"Br\\xE9nd\\xFF\\x01\""), std::string::npos) << report.out;
}

TEST(TarvixInfo, ReportsADumpReadablyWithTheNamesWrapped) {
    setEnvironment("COLUMNS", "40");
    const std::string fixture = processorFiles().back();
    const ProcessResult report = runInfo({"--load", fixture});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    const DecodedRecord decoded =
        recordFromJson(jsonOf(runInfo({"--load", fixture, "--json"})));

    std::istringstream lines(report.out);
    std::map<std::string, std::string> fields;
    std::vector<std::string> names;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("  ", 0) == 0) {
            EXPECT_LE(line.size(), 40u) << line;
            std::istringstream words(line);
            for (std::string name; words >> name;) {
                names.push_back(name);
            }
        } else if (line.size() > 18) {
            std::string label = line.substr(0, 18);
            label.erase(label.find_last_not_of(' ') + 1);
            fields[label] = line.substr(18);
        }
    }
    EXPECT_EQ(names, decoded.caps);
    EXPECT_EQ(fields["vendor"], decoded.vendor);
    char family[32];
    snprintf(family, sizeof family, "%d (0x%X)", decoded.family, decoded.family);
    EXPECT_EQ(fields["family"], family);
    EXPECT_EQ(fields["clock rate"], "not measured for a recorded dump");
    EXPECT_EQ(fields["capabilities"], std::to_string(decoded.caps.size()));
}

struct BadRun {
    std::vector<std::string> arguments;
    std::string input;
    int exitCode;
    std::string error;  // what standard error starts with, path patterns filled in
};

TEST(TarvixInfo, RefusesBadInputAndBadCommandLines) {
    const std::string missing = temporaryPath("-missing.txt");
    const std::string malformed = temporaryPath(".txt");
    writeFile(malformed, "# header\nCPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n"
                         "   0x00000001 0x00: eax=0x00000f13 ebx=0x0\n");
    const std::string noLeafZero = temporaryPath(".txt");
    writeFile(noLeafZero, "CPUID 00000001: 00000F13-00000000-00000000-00000000\n");
    const std::string unwritable = missing + "/dump.txt";
    const BadRun runs[] = {
        {{"--load", missing}, "", 1, "tarvix-info: " + missing + ": cannot open it"},
        {{"--load", malformed},
         "",
         1,
         "tarvix-info: " + malformed +
             ":3: expected eax=0x... ebx=0x... ecx=0x... edx=0x... after the sub-leaf\n"},
        {{"--load", noLeafZero, "--json"},
         "",
         1,
         "tarvix-info: " + noLeafZero + ": no leaf 0 in the dump\n"},
        {{"--load", "-"},
         "basic_cpuid[0]=00000001 756e6547 6c65746e\n",
         1,
         "tarvix-info: standard input:1: expected four hex words EAX EBX ECX EDX after \"=\"\n"},
        {{"--load", "-"}, "", 1, "tarvix-info: standard input: no leaf 0 in the dump\n"},
        {{"--save", unwritable}, "", 1, "tarvix-info: " + unwritable + ": cannot write it"},
        {{"--save", ""}, "", 1, "tarvix-info: : cannot write it"},
        {{"--bogus"}, "", 2, "The following argument was not expected: --bogus"},
        {{"extra"}, "", 2, "The following argument was not expected: extra"},
        {{"--load"}, "", 2, "--load: 1 required FILE missing"},
        {{"--json", "--save", "-"}, "", 2, "--json excludes --save"},
    };
    for (const BadRun& bad : runs) {
        const ProcessResult run = runInfo(bad.arguments, bad.input);
        EXPECT_EQ(run.exitCode, bad.exitCode) << bad.arguments.front() << ": " << run.err;
        EXPECT_EQ(run.err.substr(0, bad.error.size()), bad.error);
        EXPECT_EQ(run.out, "") << bad.arguments.front();
    }
}

TEST(TarvixInfo, AnswersHelpAndVersion) {
    const ProcessResult help = runInfo({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text : {"Usage: tarvix-info [OPTIONS]", "--json", "--save FILE",
                             "--load FILE", "--version", "basic_cpuid[1]="}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text << " in\n" << help.out;
    }
    EXPECT_EQ(runInfo({"-h"}).out, help.out);

    const ProcessResult version = runInfo({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "tarvix-info " TARVIX_VERSION "\n");
}

}  // namespace
}  // namespace tarvix::testing
