// tarvix-info as a careless user and a hostile input use it: output that
// cannot be written, odd lists of paths, and dumps whose text is not text.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

const std::string vermeer = std::string(TARVIX_FLEET_DIR) + "/amd_ryzen9_5900x_vermeer.txt";
const std::string coffeeLake = std::string(TARVIX_FLEET_DIR) + "/intel_core_i7_8700k_coffeelake.txt";

#if !defined(_WIN32)
// Every mode, --help and --version too, says so when its output is lost.
TEST(TarvixInfoMisuse, OutputToAFullDeviceIsAnError) {
    const std::vector<std::string> commands[] = {
        {"--help"},
        {"--version"},
        {"--list-names"},
        {"--load", vermeer, "--detail"},
        {"--load", vermeer, "--detail", "--json"},
        {"--baseline", "--load", vermeer},
        {"--diff", vermeer, vermeer},
    };
    for (const std::vector<std::string>& arguments : commands) {
        std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                                            TARVIX_INFO_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ProcessResult run = runProcess(command);
        EXPECT_EQ(run.exitCode, 1) << arguments.front();
        EXPECT_EQ(run.err, "tarvix-info: cannot write standard output\n") << arguments.front();
    }
}
#endif

// What tarvix-info cannot answer is said, with a line of its own and an exit
// status that is not success: an empty list of processors in every mode, an
// option a mode would drop without a word, a mistyped option, a file for
// another architecture.
TEST(TarvixInfoMisuse, SaysWhatItCannotAnswer) {
    const std::string foreign = temporaryPath(".elf");
    // An ELF64 executable's header for AArch64 (e_machine 183).
    std::string header(64, '\0');
    header.replace(0, 7, "\x7F" "ELF\x02\x01\x01");
    header[16] = 2;
    header[18] = static_cast<char>(183);
    writeFile(foreign, header);
    const std::string noDump = "tarvix-info: standard input lists no dump: no processor to read\n";
    const std::string seeHelp = " (tarvix-info --help lists the options)\n";
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {{"--files-from", "-"}, 1, noDump},
        {{"--files-from", "-", "--json", "--detail"}, 1, noDump},
        {{"--has", "sse2", "--files-from", "-"}, 1, noDump},
        {{"--baseline", "--files-from", "-"}, 1, noDump},
        {{"--has", "sse2", "--detail"}, 2,
         "tarvix-info: --has prints no report: --detail goes with it only beside --json" + seeHelp},
        {{"--baseline", "--detail"}, 2,
         "tarvix-info: --baseline prints no detail: no --detail with it" + seeHelp},
        {{"--diff", vermeer, coffeeLake, "--detail"}, 2,
         "tarvix-info: --diff prints no detail: no --detail with it" + seeHelp},
        {{"--needs", foreign, "--detail"}, 2,
         "tarvix-info: --needs prints no detail: no --detail with it" + seeHelp},
        {{"--has", "sse2", "--no-clock"}, 2,
         "tarvix-info: --has measures no clock rate: no --no-clock with it" + seeHelp},
        {{"--baseline", "--no-clock"}, 2,
         "tarvix-info: --baseline measures no clock rate: no --no-clock with it" + seeHelp},
        {{"--list-names", "--no-clock"}, 2,
         "tarvix-info: --list-names measures no clock rate: no --no-clock with it" + seeHelp},
        {{"--save", "-", "--no-clock"}, 2,
         "tarvix-info: --save measures no clock rate: no --no-clock with it" + seeHelp},
        {{"--jsn"}, 2, "tarvix-info: unknown option --jsn; did you mean --json?" + seeHelp},
        {{"--bsaeline=1"}, 2, "tarvix-info: unknown option --bsaeline; did you mean --baseline?" + seeHelp},
        {{"--frobnicate"}, 2, "tarvix-info: unknown option --frobnicate" + seeHelp},
        {{"dump.txt"}, 2, "tarvix-info: \"dump.txt\" is no option (dumps go after --load)" + seeHelp},
#if defined(TARVIX_INFO_NEEDS)
        {{"--needs", TARVIX_INFO_PATH, "--files-from", "-"}, 1, noDump},
        {{"--needs", foreign}, 1,
         "tarvix-info: " + foreign +
             ": an ELF file for another architecture (AArch64, machine 183), not i386 or x86-64\n"},
#endif
    };
    for (const Case& test : cases) {
        const ProcessResult run = runTarvixInfo(test.arguments, "\n\n");
        EXPECT_EQ(run.exitCode, test.exitCode) << test.arguments.front() << ": " << run.err;
        EXPECT_EQ(run.err, test.err) << test.arguments.front();
    }
    remove(foreign.c_str());
}

// A list that holds no path a system could open ends there, named with the
// line; the paths before it count, no file is opened under a path cut short.
TEST(TarvixInfoMisuse, AListLineThatIsNoPathEndsTheList) {
    struct Case {
        std::vector<std::string> options;
        std::string list;
        const char* message;
    };
    const Case cases[] = {
        {{}, vermeer + "\n" + coffeeLake + '\0' + vermeer + "\n",
         "line 2 holds a NUL byte (NUL-separated paths need --null)"},
        {{}, vermeer + "\n" + std::string(100000, 'a') + "\n" + coffeeLake + "\n",
         "line 2 is longer than 64 KiB: not a path"},
        {{"--null"}, vermeer + '\0' + std::string(100000, 'a'),
         "path 2 is longer than 64 KiB: not a path"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> arguments = {"--baseline", "--json", "--files-from", "-"};
        arguments.insert(arguments.end(), test.options.begin(), test.options.end());
        const ProcessResult run = runTarvixInfo(arguments, test.list);
        EXPECT_EQ(run.exitCode, 1) << test.message;
        EXPECT_EQ(run.err, std::string("tarvix-info: standard input: ") + test.message + "\n");
        EXPECT_EQ(objectOf(run)["processors"], 1) << test.message;
    }
}

// "-" in a list is a file of that name: standard input, the list itself
// here, is not read again as a dump.
TEST(TarvixInfoMisuse, ADashInAListIsAFileName) {
    const ProcessResult run =
        runTarvixInfo({"--baseline", "--json", "--files-from", "-"}, "-\n" + vermeer + "\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("tarvix-info: ./-: cannot open it", 0), 0u) << run.err;
    EXPECT_EQ(objectOf(run)["processors"], 1);
}

// A made-up processor whose vendor text holds an escape sequence and a byte
// that is not ASCII: every readable view shows them as the report does.
TEST(TarvixInfoMisuse, ReadableViewsNeverPassADumpsBytesToTheTerminalRaw) {
    const std::string dump = temporaryPath(".txt");
    writeFile(dump,
              "CPUID 00000000: 00000001-6C697645-757063E9-4A325B1B\n"
              "CPUID 00000001: 00000F41-00000800-00000000-078BFBFF\n");
    const std::string shown = "Evil\\x1B[2J\\xE9cpu";
    const std::vector<std::string> commands[] = {
        {"--load", dump},
        {"--diff", dump, vermeer},
        {"--baseline", "--load", dump},
    };
    for (const std::vector<std::string>& arguments : commands) {
        const ProcessResult run = runTarvixInfo(arguments);
        EXPECT_EQ(run.out.find('\x1B'), std::string::npos) << arguments.front() << run.out;
        EXPECT_NE(run.out.find(shown), std::string::npos) << arguments.front() << run.out;
    }
    remove(dump.c_str());
}

}  // namespace
}  // namespace tarvix::testing
