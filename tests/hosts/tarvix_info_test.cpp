// tarvix-info as its users run it: recorded processors and this one, each
// dump format, many dumps in one run, --has, --no-clock, bad input and bad
// command lines, and the memory a huge dump takes.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "recorded_processor.h"
#include "tarvix_info_run.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tarvix::testing {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> all;
    for (std::string line; std::getline(stream, line);) {
        // A Windows build writes its text files with CRLF line ends.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        all.push_back(line);
    }
    return all;
}

// The JSON lines of a run that succeeded.
std::vector<nlohmann::json> jsonLinesOf(const ProcessResult& run) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<nlohmann::json> objects;
    for (const std::string& line : lines(run.out)) {
        objects.push_back(nlohmann::json::parse(line, nullptr, false));
        EXPECT_TRUE(objects.back().is_object()) << line;
    }
    return objects;
}

nlohmann::json jsonOf(const ProcessResult& run) {
    const std::vector<nlohmann::json> objects = jsonLinesOf(run);
    EXPECT_EQ(objects.size(), 1u) << run.out;
    return objects.empty() ? nlohmann::json() : objects.front();
}

// The decode: everything but the source and the clock.
nlohmann::json decodeOf(nlohmann::json record) {
    record.erase("source");
    record.erase("mhz");
    record.erase("ghz");
    return record;
}

class LoadedProcessor : public ::testing::TestWithParam<std::string> {};

TEST_P(LoadedProcessor, DecodesAsItsExpectLinesSay) {
    const nlohmann::json record = jsonOf(runInfo({"--load", GetParam(), "--json"}));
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
                     recordFromJson(jsonOf(runInfo({"--load", path, "--json"}))));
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

// The leaf numbers of a dump that --save wrote, in order, a leaf with
// sub-leaves once; the hypervisor and Centaur leaves after the two ranges
// left out.
std::vector<uint32_t> savedLeafNumbers(const std::string& dump) {
    std::vector<uint32_t> leaves;
    for (const std::string& line : lines(dump)) {
        unsigned leaf = 0;
        unsigned subLeaf = 0;
        char end = 0;
        const int fields =
            sscanf(line.c_str(), "CPUID %8X: %*8X-%*8X-%*8X-%*8X [SL %2X]%c", &leaf, &subLeaf, &end);
        EXPECT_TRUE(fields == 1 || fields == 2) << line;
        const uint32_t range = leaf & 0xFFFF0000u;
        if (range != 0x40000000u && range != 0xC0000000u &&
            (leaves.empty() || leaves.back() != leaf || fields == 1)) {
            leaves.push_back(leaf);
        }
    }
    return leaves;
}

TEST(TarvixInfo, SavedLeavesLoadAsThisProcessorDecodes) {
    const nlohmann::json live = jsonOf(runInfo({"--json", "--no-clock"}));
    EXPECT_EQ(live.value("source", ""), "this processor");
    const std::string dump = temporaryPath(".txt");
    const ProcessResult save = runInfo({"--save", dump});
    ASSERT_EQ(save.exitCode, 0) << save.err;
    EXPECT_EQ(save.out, "");
    EXPECT_EQ(decodeOf(jsonOf(runInfo({"--load", dump, "--json"}))), decodeOf(live));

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
    const std::string fixture = std::string(TARVIX_DUMP_DIR) + "/x86info_k6_3_sharptooth.txt";
    const ProcessResult saved = runInfo({"--load", fixture, "--save", "-"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(decodeOf(jsonOf(runInfo({"--load", "-", "--json"}, saved.out))),
              decodeOf(jsonOf(runInfo({"--load", fixture, "--json"}))));
}

// A dump's garbage limit is capped as this processor's would be, and the
// leaves the dump lacks below it stay absent rather than saved as zeros.
TEST(TarvixInfo, SaysWhenItCapsAGarbageLeafLimit) {
    const ProcessResult saved = runInfo(
        {"--load", "-", "--save", "-"},
        "CPUID 00000000: 7FFFFFFF-756E6547-6C65746E-49656E69\n"
        "CPUID 00000001: 00000F13-0001080A-00000000-3FEBFBFF\n"
        "CPUID 00000100: 00000001-00000002-00000003-00000004\n"
        "CPUID 80000000: FFFFFFFF-00000000-00000000-00000000\n");
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(savedLeafNumbers(saved.out), (std::vector<uint32_t>{0, 1, 0x80000000u}));
    EXPECT_EQ(saved.err,
              "tarvix-info: leaf 00000000 names 7FFFFFFF as the highest; saving up to 000000FF\n"
              "tarvix-info: leaf 80000000 names FFFFFFFF as the highest; saving up to 800000FF\n");
}

// A recorded processor's leaves as other tools write them, with headers,
// other sub-leaves and a second processor.
std::string rawCpuidDump(const replay::RecordedProcessor& processor) {
    std::string dump = "CPU 0:\n";
    char line[128];
    for (const auto& [leaf, answer] : leavesOf(processor)) {
        for (const unsigned subLeaf : {0u, 1u}) {
            const unsigned noise = subLeaf * 0x11111111u;
            snprintf(line, sizeof line,
                     "   0x%08x 0x%02x: eax=0x%08x ebx=0x%08x ecx=0x%08x edx=0x%08x\n", leaf,
                     subLeaf, answer.eax ^ noise, answer.ebx ^ noise, answer.ecx ^ noise,
                     answer.edx ^ noise);
            dump += line;
        }
    }
    return dump + "CPU 1:\n   0x00000000 0x00: eax=0x00000001 ebx=0x00000000 ecx=0x00000000 "
                  "edx=0x00000000\n";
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

std::string x86infoDump(const replay::RecordedProcessor& processor) {
    std::string dump = "x86info v1.31pre\nFound 2 identical CPUs\n";
    char line[256];
    for (const auto& [leaf, answer] : leavesOf(processor)) {
        snprintf(line, sizeof line,
                 "eax in: 0x%08x, eax = %08x ebx = %08x ecx = %08x edx = %08x\n"
                 "eax in: 0x%08x, ecx in: 0x00000001, eax = 00000000 ebx = 00000000 ecx = "
                 "00000000 edx = 00000000\n",
                 leaf, answer.eax, answer.ebx, answer.ecx, answer.edx, leaf);
        dump += line;
    }
    return dump;
}

std::string sdeDump(const replay::RecordedProcessor& processor) {
    std::string dump = "# Leaf    Subleaf     EAX      EBX      ECX      EDX\n";
    char line[256];
    for (const auto& [leaf, answer] : leavesOf(processor)) {
        snprintf(line, sizeof line,
                 "%08X ******** => %08X %08X %08X %08X # leaf %X\n"
                 "%08X 00000001 => 00000000 00000000 00000000 00000000\n",
                 leaf, answer.eax, answer.ebx, answer.ecx, answer.edx, leaf, leaf);
        dump += line;
    }
    return dump;
}

TEST(TarvixInfo, ReadsEachDumpFormatOfEveryRecordedProcessor) {
    for (const std::string& fixture : processorFiles()) {
        const replay::RecordedProcessor recorded = loadProcessor(fixture);
        const nlohmann::json wanted = decodeOf(jsonOf(runInfo({"--load", fixture, "--json"})));
        for (const std::string& dump : {rawCpuidDump(recorded), libcpuidDump(recorded),
                                        x86infoDump(recorded), sdeDump(recorded)}) {
            const std::string path = temporaryPath(".txt");
            writeFile(path, dump);
            EXPECT_EQ(decodeOf(jsonOf(runInfo({"--load", path, "--json"}))), wanted)
                << fixture << "\n"
                << dump;
            EXPECT_EQ(decodeOf(jsonOf(runInfo({"--load", "-", "--json"}, dump))), wanted)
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
        runInfo({"--json", "--load", first, damaged, "-", second}, standardInput);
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
    const ProcessResult report = runInfo({"--load", first, "-", second}, standardInput);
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
    const ProcessResult ascii = runInfo({"--load", "-", "--json"}, dump);
    EXPECT_EQ(recordFromJson(jsonOf(ascii)).brandString, "Br\xE9nd\xFF\x01");
    EXPECT_NE(ascii.out.find(R"("brandString":"Br\u00e9nd\u00ff\u0001")"), std::string::npos)
        << ascii.out;

    const ProcessResult report = runInfo({"--load", "-"}, dump);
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
    const ProcessResult run = runInfo({"--load", fixture});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(lines(run.out).front(), "== " + fixture + " ==");
    const DecodedRecord decoded = recordFromJson(jsonOf(runInfo({"--load", fixture, "--json"})));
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
    const nlohmann::json record = jsonOf(runInfo({"--no-clock", "--json"}));
    EXPECT_EQ(record.value("mhz", -1.0), 0.0);
    EXPECT_EQ(record.value("ghz", -1.0), 0.0);
    const ProcessResult run = runInfo({"--no-clock"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(reportOf(run.out, 1000).fields.at("clock rate"), "not measured (--no-clock)");
    EXPECT_EQ(recordFromJson(record).caps.size(),
              std::stoul(reportOf(run.out, 1000).fields.at("capabilities")));
}

struct HasRun {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;
};

TEST(TarvixInfo, AnswersHasByItsExitStatus) {
    const DecodedRecord live = recordFromJson(jsonOf(runInfo({"--no-clock", "--json"})));
    ASSERT_GE(live.caps.size(), 2u);
    // One of these is missing on any processor that runs the tests.
    std::string lacking;
    for (const char* name : {"ia64", "sse5", "cyrix_arr", "centaur_mcr"}) {
        if (std::find(live.caps.begin(), live.caps.end(), name) == live.caps.end()) {
            lacking = name;
            break;
        }
    }
    ASSERT_FALSE(lacking.empty());
    const std::string k6 = processorFile("amd_k6_model7");
    const std::string cyrix = processorFile("cyrix_6x86");
    const HasRun runs[] = {
        {{"--has", live.caps[0] + "," + live.caps[1]}, 0, ""},
        {{"--has", live.caps[0], "--has", lacking}, 1, "this processor: no " + lacking + "\n"},
        {{"--load", k6, cyrix, "--has", "fpu,cx8"}, 0, ""},
        {{"--load", k6, cyrix, "--has", "fpu,mmx", "--has", "tsc,cyrix_arr"},
         1,
         k6 + ": no cyrix_arr\n" + cyrix + ": no mmx\n" + cyrix + ": no tsc\n"},
    };
    for (const HasRun& has : runs) {
        const ProcessResult run = runInfo(has.arguments);
        EXPECT_EQ(run.exitCode, has.exitCode) << has.arguments.back() << ": " << run.err;
        EXPECT_EQ(run.out, has.out) << has.arguments.back();
        EXPECT_EQ(run.err, "") << has.arguments.back();
    }

    // With --json the objects keep standard output; the lacks go to errors.
    const ProcessResult json = runInfo({"--load", cyrix, "--has", "mmx", "--json"});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(lines(json.out).size(), 1u) << json.out;
    EXPECT_EQ(json.err, "tarvix-info: " + cyrix + ": no mmx\n");
}

struct BadRun {
    std::vector<std::string> arguments;
    std::string input;
    std::string error;  // what standard error starts with
};

TEST(TarvixInfo, NamesBadInputAndGoesOnWithExitStatus1) {
    const std::string missing = temporaryPath("-missing.txt");
    const std::string noLeafZero = temporaryPath(".txt");
    writeFile(noLeafZero, "# header\n");
    const std::string unwritable = missing + "/dump.txt";
    const std::string directory = TARVIX_DUMP_DIR;
    const BadRun runs[] = {
        {{"--load", missing}, "", "tarvix-info: " + missing + ": cannot open it"},
        {{"--load", noLeafZero, "--json"},
         "",
         "tarvix-info: " + noLeafZero + ": no leaf 0 in the dump\n"},
        {{"--load", "-"},
         "basic_cpuid[0]=00000001 756e6547 6c65746e\n",
         "tarvix-info: standard input:1: EDX is missing\n"},
        {{"--load", "-"},
         "\xEF\xBB\xBF" "CPUID 00000001: 00000F13-00000000-00000000-00000000\n",
         "tarvix-info: standard input:1: leaf 00000001 comes before the processor's leaf 0\n"},
        {{"--load", directory}, "", "tarvix-info: " + directory + ": is a directory"},
        {{"--save", unwritable}, "", "tarvix-info: " + unwritable + ": cannot write it"},
        {{"--save", directory}, "", "tarvix-info: " + directory + ": is a directory"},
    };
    for (const BadRun& bad : runs) {
        const ProcessResult run = runInfo(bad.arguments, bad.input);
        EXPECT_EQ(run.exitCode, 1) << bad.arguments.back() << ": " << run.err;
        EXPECT_EQ(run.err.substr(0, bad.error.size()), bad.error);
        EXPECT_EQ(run.out, "") << bad.arguments.back();
    }
}

struct BadCommandLine {
    std::vector<std::string> arguments;
    std::string named;  // what the message must name
};

TEST(TarvixInfo, RefusesBadCommandLinesWithExitStatus2) {
    const std::string dump = processorFile("amd_k6_model7");
    const BadCommandLine runs[] = {
        {{"--bogus"}, "--bogus"},
        {{"extra"}, "extra"},
        {{"--load"}, "--load"},
        {{"--load", ""}, "--load"},
        {{"--load", "-", dump, "-"}, "--load"},
        {{"--save", "--json"}, "--json"},
        {{"--save", ""}, "--save"},
        {{"--json", "--save", "-"}, "--save"},
        {{"--load", dump, dump, "--save", "-"}, "--save"},
        {{"--has", "sse2,warp_drive"}, "warp_drive"},
        {{"--has", "sse2,"}, "--has"},
        {{"--has", "-"}, "--has"},
        {{"--has", "sse2", "--save", "-"}, "--save"},
    };
    for (const BadCommandLine& bad : runs) {
        const ProcessResult run = runInfo(bad.arguments);
        EXPECT_EQ(run.exitCode, 2) << bad.arguments.back() << ": " << run.err;
        EXPECT_EQ(run.err.rfind("tarvix-info: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(bad.named), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << bad.arguments.back();
    }
}

TEST(TarvixInfo, AnswersHelpAndVersion) {
    const ProcessResult help = runInfo({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text :
         {"Usage: tarvix-info [OPTIONS]", "--json", "--save FILE", "--load FILE...", "--has",
          "--no-clock", "--version", "CPUID 00000001:", "0x00000001 0x00:", "basic_cpuid[1]=",
          "eax in: 0x00000001", "00000001 ******** =>"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text << " in\n" << help.out;
    }
    EXPECT_EQ(runInfo({"-h"}).out, help.out);

    const ProcessResult version = runInfo({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "tarvix-info " TARVIX_VERSION "\n");
}

#if !defined(_WIN32)
#if defined(TARVIX_SANITIZED)
// The sanitizers' runtime and shadow memory come on top; and a tenth of the
// gigabyte shows the same bound in a tenth of their time.
constexpr long mostKilobytes = 64 * 1024;
constexpr size_t dumpBytes = 100u << 20;
#else
constexpr long mostKilobytes = 8 * 1024;
constexpr size_t dumpBytes = 1024u << 20;
#endif

struct HugeDumpRun {
    int exitCode = -1;
    size_t bytesTaken = 0;
    long peakKilobytes = 0;
};

// Streams a dump of dumpBytes (one leaf 0, then comment lines) through a
// pipe into tarvix-info --load -.
HugeDumpRun readAHugeDump() {
    HugeDumpRun run;
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[0], 0);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        execl(TARVIX_INFO_PATH, TARVIX_INFO_PATH, "--load", "-", "--json", nullptr);
        _exit(127);
    }
    close(pipeEnds[0]);
    // A reader that stops early ends the writing, not the test.
    void (*const previousHandler)(int) = signal(SIGPIPE, SIG_IGN);
    std::string chunk = "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n";
    const std::string comment = "# " + std::string(1000, '-') + "\n";
    while (chunk.size() < (1u << 20)) {
        chunk += comment;
    }
    while (run.bytesTaken < dumpBytes) {
        const ssize_t wrote = write(pipeEnds[1], chunk.data(), chunk.size());
        if (wrote <= 0) {
            break;
        }
        run.bytesTaken += static_cast<size_t>(wrote);
        chunk.erase(0, chunk.find('#'));
    }
    close(pipeEnds[1]);
    signal(SIGPIPE, previousHandler);
    int status = 0;
    rusage usage{};
    EXPECT_EQ(wait4(child, &status, 0, &usage), child);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

TEST(TarvixInfo, ReadsAGigabyteThroughAPipeInAFewMegabytes) {
    const HugeDumpRun run = readAHugeDump();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_GE(run.bytesTaken, dumpBytes);
    EXPECT_LT(run.peakKilobytes, mostKilobytes);
}
#endif

}  // namespace
}  // namespace tarvix::testing
