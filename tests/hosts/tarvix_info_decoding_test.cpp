// tarvix-info decoding as its users run it: recorded processors and this
// one, each dump format, many dumps in one run, the readable report.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "support/dump_writers.h"
#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

class LoadedProcessor : public ::testing::TestWithParam<std::string> {};

TEST_P(LoadedProcessor, DecodesAsItsExpectLinesSay) {
    const nlohmann::json record = jsonOf(runTarvixInfo({"--load", GetParam(), "--json"}));
    EXPECT_EQ(record.value("source", ""), GetParam());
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

// A dump as one tool wrote it, and the processor file that records the same
// processor's leaves.
struct ToolDump {
    const char* fixture;
    const char* processor;
};

class DumpOfATool : public ::testing::TestWithParam<ToolDump> {};

TEST_P(DumpOfATool, DecodesAsTheRecordedProcessor) {
    const std::string path = std::string(TARVIX_DUMP_DIR) + "/" + GetParam().fixture;
    expectAsRecorded(processorFile(GetParam().processor),
                     recordFromJson(jsonOf(runTarvixInfo({"--load", path, "--json"}))));
}

const ToolDump toolDumps[] = {
    // CRLF, vendor text and sub-leaf suffixes, a second logical processor.
    {"aida64_ryzen9_5900x_vermeer.txt", "amd_ryzen9_5900x_vermeer"},
    // A byte-order mark, " :\t", brand text, "CPUID Registers (CPU #1):".
    {"instlatx64_pentium3_tualatin.txt", "intel_pentium3_tualatin"},
    {"cpuid_r_epyc_zen3_virtual.txt", "amd_epyc_zen3_virtual"},
    {"cpuid_r_old_pentium4_willamette.txt", "intel_pentium4_willamette"},
    {"libcpuid_core_i7_8700k_coffeelake.txt", "intel_core_i7_8700k_coffeelake"},
    {"x86info_k6_3_sharptooth.txt", "amd_k6_3_sharptooth"},
    {"sde_core_i7_8700k_coffeelake.txt", "intel_core_i7_8700k_coffeelake"},
};

INSTANTIATE_TEST_SUITE_P(Tools, DumpOfATool, ::testing::ValuesIn(toolDumps),
                         [](const ::testing::TestParamInfo<ToolDump>& info) {
                             std::string name = info.param.fixture;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name) {
                                 c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(TarvixInfo, ReadsEachDumpFormatOfEveryRecordedProcessor) {
    for (const std::string& fixture : processorFiles()) {
        const replay::RecordedProcessor recorded = loadProcessor(fixture);
        const nlohmann::json wanted = decodeOf(jsonOf(runTarvixInfo({"--load", fixture, "--json"})));
        for (const std::string& dump : {rawCpuidDump(recorded), libcpuidDump(recorded),
                                        x86infoDump(recorded), sdeDump(recorded)}) {
            const std::string path = temporaryPath(".txt");
            writeFile(path, dump);
            EXPECT_EQ(decodeOf(jsonOf(runTarvixInfo({"--load", path, "--json"}))), wanted)
                << fixture << "\n"
                << dump;
            EXPECT_EQ(decodeOf(jsonOf(runTarvixInfo({"--load", "-", "--json"}, dump))), wanted)
                << fixture;
        }
    }
}

TEST(TarvixInfo, DecodesManyDumpsInOrderAndGoesOnPastADamagedOne) {
    const std::string first = processorFile("amd_k6_model7");
    const std::string second = processorFile("cyrix_6x86");
    const std::string damaged = temporaryPath(".txt");
    writeFile(damaged, "# header\nCPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n"
                       "   0x00000001 0x00: eax=0x00000f13 ebx=0x00000000\n");
    const std::string standardInput = readFile(processorFile("intel_pentium3_coppermine"));

    const ProcessResult run =
        runTarvixInfo({"--json", "--load", first, damaged, "-", second}, standardInput);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tarvix-info: " + damaged + ":3: ECX is missing\n");
    std::vector<std::string> sources;
    std::vector<std::string> vendors;
    for (const std::string& line : lines(run.out)) {
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        sources.push_back(record.value("source", ""));
        vendors.push_back(record.value("vendor", ""));
    }
    EXPECT_EQ(sources, (std::vector<std::string>{first, "-", second}));
    EXPECT_EQ(vendors, (std::vector<std::string>{"AuthenticAMD", "GenuineIntel", "CyrixInstead"}));

    // The readable report: one under a heading each, a blank line between.
    const ProcessResult report = runTarvixInfo({"--load", first, "-", second}, standardInput);
    EXPECT_EQ(report.exitCode, 0) << report.err;
    std::vector<std::string> headings;
    const std::vector<std::string> all = lines(report.out);
    for (size_t at = 0; at < all.size(); ++at) {
        if (all[at].rfind("== ", 0) == 0) {
            headings.push_back(all[at]);
            EXPECT_TRUE(at == 0 || all[at - 1].empty()) << report.out;
        }
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"== " + first + " ==", "== standard input ==",
                                                   "== " + second + " =="}));
}

TEST(TarvixInfo, EscapesBrandBytesThatAreNotText) {
    // "Brand" with bytes 0xE9, 0xFF and 0x01 in it: no UTF-8.
    const std::string dump =
        "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n"
        "CPUID 00000001: 00000F13-00000000-00000000-00000000\n"
        "CPUID 80000000: 80000004-00000000-00000000-00000000\n"
        "CPUID 80000002: 6EE97242-0001FF64-00000000-00000000\n";
    const ProcessResult ascii = runTarvixInfo({"--load", "-", "--json"}, dump);
    EXPECT_EQ(recordFromJson(jsonOf(ascii)).brandString, "Br\xE9nd\xFF\x01");
    EXPECT_NE(ascii.out.find(R"("brandString":"Br\u00e9nd\u00ff\u0001")"), std::string::npos)
        << ascii.out;

    const ProcessResult report = runTarvixInfo({"--load", "-"}, dump);
    EXPECT_EQ(report.exitCode, 0) << report.err;
    EXPECT_NE(report.out.find("\"Br\\xE9nd\\xFF\\x01\""), std::string::npos) << report.out;
}

// The report's "label   value" lines, and the capability names it wraps.
struct Report {
    std::map<std::string, std::string> fields;
    std::vector<std::string> names;
};

Report reportOf(const std::string& text, size_t columns) {
    Report report;
    for (const std::string& line : lines(text)) {
        if (line.rfind("  ", 0) == 0) {
            EXPECT_LE(line.size(), columns) << line;
            std::istringstream words(line);
            for (std::string name; words >> name;) {
                report.names.push_back(name);
            }
        } else if (line.size() > 18 && line.rfind("== ", 0) != 0) {
            std::string label = line.substr(0, 18);
            label.erase(label.find_last_not_of(' ') + 1);
            report.fields[label] = line.substr(18);
        }
    }
    return report;
}

TEST(TarvixInfo, ReportsADumpReadablyWithTheNamesWrapped) {
    setEnvironment("COLUMNS", "40");
    const std::string fixture = processorFiles().back();
    const ProcessResult run = runTarvixInfo({"--load", fixture});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(lines(run.out).front(), "== " + fixture + " ==");
    const DecodedRecord decoded = recordFromJson(jsonOf(runTarvixInfo({"--load", fixture, "--json"})));
    const Report report = reportOf(run.out, 40);
    EXPECT_EQ(report.names, decoded.caps);
    EXPECT_EQ(report.fields.at("vendor"), decoded.vendor);
    char family[32];
    snprintf(family, sizeof family, "%d (0x%X)", decoded.family, decoded.family);
    EXPECT_EQ(report.fields.at("family"), family);
    EXPECT_EQ(report.fields.at("clock rate"), "not measured for a recorded dump");
    EXPECT_EQ(report.fields.at("capabilities"), std::to_string(decoded.caps.size()));
}

TEST(TarvixInfo, ProbesThisProcessorWithoutTheClock) {
    const nlohmann::json record = jsonOf(runTarvixInfo({"--no-clock", "--json"}));
    EXPECT_EQ(record.value("mhz", -1.0), 0.0);
    EXPECT_EQ(record.value("ghz", -1.0), 0.0);
    const ProcessResult run = runTarvixInfo({"--no-clock"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(reportOf(run.out, 1000).fields.at("clock rate"), "not measured (--no-clock)");
    EXPECT_EQ(recordFromJson(record).caps.size(),
              std::stoul(reportOf(run.out, 1000).fields.at("capabilities")));
}

}  // namespace
}  // namespace tarvix::testing
