// tarvix-info's command line: --has by its exit status, bad input (exit
// status 1), bad command lines (exit status 2), --help and --version.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

struct HasRun {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;
};

TEST(TarvixInfo, AnswersHasByItsExitStatus) {
    const DecodedRecord live = recordFromJson(jsonOf(runTarvixInfo({"--no-clock", "--json"})));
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
        const ProcessResult run = runTarvixInfo(has.arguments);
        EXPECT_EQ(run.exitCode, has.exitCode) << has.arguments.back() << ": " << run.err;
        EXPECT_EQ(run.out, has.out) << has.arguments.back();
        EXPECT_EQ(run.err, "") << has.arguments.back();
    }

    // With --json the objects keep standard output; the lacks go to errors.
    const ProcessResult json = runTarvixInfo({"--load", cyrix, "--has", "mmx", "--json"});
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
        const ProcessResult run = runTarvixInfo(bad.arguments, bad.input);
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
        const ProcessResult run = runTarvixInfo(bad.arguments);
        EXPECT_EQ(run.exitCode, 2) << bad.arguments.back() << ": " << run.err;
        EXPECT_EQ(run.err.rfind("tarvix-info: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(bad.named), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << bad.arguments.back();
    }
}

TEST(TarvixInfo, AnswersHelpAndVersion) {
    const ProcessResult help = runTarvixInfo({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text :
         {"Usage: tarvix-info [OPTIONS]", "--json", "--save FILE", "--load FILE...", "--has",
          "--no-clock", "--version", "CPUID 00000001:", "0x00000001 0x00:", "basic_cpuid[1]=",
          "eax in: 0x00000001", "00000001 ******** =>"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text << " in\n" << help.out;
    }
    EXPECT_EQ(runTarvixInfo({"-h"}).out, help.out);

    const ProcessResult version = runTarvixInfo({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "tarvix-info " TARVIX_VERSION "\n");
}

}  // namespace
}  // namespace tarvix::testing
