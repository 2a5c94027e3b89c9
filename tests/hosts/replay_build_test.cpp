// Bad settings of the replay build and of tarvix-replay: a host never sees a
// processor, real or half-read; the process ends with a message naming what
// is wrong, tarvix-info's own for a dump.
#include <gtest/gtest.h>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

// What tarvix-info says of this dump, without its own name.
std::string infoMessage(const std::string& dump) {
    const ProcessResult info = runInfo({"--load", dump});
    EXPECT_EQ(info.exitCode, 1) << dump;
    const std::string prefix = "tarvix-info: ";
    EXPECT_EQ(info.err.compare(0, prefix.size(), prefix), 0) << info.err;
    return info.err.substr(prefix.size());
}

std::string fileHolding(const std::string& text) {
    const std::string path = temporaryPath(".txt");
    writeFile(path, text);
    return path;
}

const std::string leafZero = "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n";

std::vector<std::string> damagedDumps() {
    return {"/no/such/dump.txt", fileHolding(leafZero + "CPUID 00000001: 00000683-00000002\n"),
            fileHolding("CPUID 00000001: 00000683-00000002-00000000-0383FBFF\n"),
            fileHolding("not a dump at all\n")};
}

struct BadSetting {
    const char* what;
    const char* dump;  // null: unset
    const char* mhz;   // null: unset
    const char* named; // what the message must name
};

TEST(ReplayBuild, RefusesBadSettingsBeforeTheFirstProbe) {
    const std::string good = processorFile("intel_pentium3_coppermine");
    const BadSetting settings[] = {
        {"no dump named", nullptr, nullptr, "TARVIX_DUMP"},
        {"an empty dump name", "", nullptr, "TARVIX_DUMP"},
        {"a rate that is not a number", good.c_str(), "fast", "TARVIX_MHZ"},
        {"a rate of 0", good.c_str(), "0", "TARVIX_MHZ"},
        {"an empty rate", good.c_str(), "", "TARVIX_MHZ"},
        {"a negative rate", good.c_str(), "-2400", "TARVIX_MHZ"},
        {"an exponent", good.c_str(), "2.4e3", "TARVIX_MHZ"},
        {"more than six decimals", good.c_str(), "2400.0000001", "TARVIX_MHZ"},
    };
    for (const BadSetting& setting : settings) {
        setEnvironment("TARVIX_DUMP", setting.dump);
        setEnvironment("TARVIX_MHZ", setting.mhz);
#if defined(_WIN32)
        // Windows has no empty variable: an empty value removes it.
        if ((setting.dump != nullptr && *setting.dump == '\0') ||
            (setting.mhz != nullptr && *setting.mhz == '\0')) {
            continue;
        }
#endif
        const ProcessResult host = runProcess({TARVIX_LOAD_EXAMPLE_PATH, TARVIX_REPLAY_LIBRARY_PATH});
        EXPECT_EQ(host.exitCode, 1) << setting.what;
        EXPECT_EQ(host.out, "") << setting.what;
        EXPECT_EQ(host.err.rfind("tarvix replay: ", 0), 0u) << setting.what << ": " << host.err;
        EXPECT_NE(host.err.find(setting.named), std::string::npos) << setting.what << ": " << host.err;
        EXPECT_EQ(std::count(host.err.begin(), host.err.end(), '\n'), 1) << host.err;
    }
    setEnvironment("TARVIX_MHZ", nullptr);
    for (const std::string& dump : damagedDumps()) {
        setEnvironment("TARVIX_DUMP", dump.c_str());
        const ProcessResult host = runProcess({TARVIX_LOAD_EXAMPLE_PATH, TARVIX_REPLAY_LIBRARY_PATH});
        EXPECT_EQ(host.exitCode, 1) << dump;
        EXPECT_EQ(host.out, "") << dump;
        EXPECT_EQ(host.err, "tarvix replay: " + infoMessage(dump)) << dump;
    }
}

#if defined(TARVIX_REPLAY_LAUNCHER_PATH)
ProcessResult runLauncher(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TARVIX_REPLAY_LAUNCHER_PATH);
    return runProcess(arguments);
}

TEST(ReplayLauncher, RefusesABadCommandLineWithStatus2) {
    const std::string good = processorFile("cyrix_6x86");
    const std::vector<std::vector<std::string>> commandLines = {
        {},
        {good},
        {good, "--"},
        {"--", "true"},
        {good, "--mhz", "fast", "--", "true"},
        {good, "--mhz", "0", "--", "true"},
        {good, "--mhz"},
        {good, "--speed", "3", "--", "true"},
        {good, good, "--", "true"},
    };
    for (const std::vector<std::string>& arguments : commandLines) {
        const ProcessResult run = runLauncher(arguments);
        std::string shown;
        for (const std::string& argument : arguments) {
            shown += " " + argument;
        }
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_EQ(run.err.rfind("tarvix-replay: ", 0), 0u) << shown << ": " << run.err;
    }
    EXPECT_NE(runLauncher({good, "--mhz", "fast", "--", "true"}).err.find("--mhz"), std::string::npos);
}

TEST(ReplayLauncher, ReportsABadDumpItselfWithStatus1) {
    for (const std::string& dump : damagedDumps()) {
        const ProcessResult run = runLauncher({dump, "--", TARVIX_LOAD_EXAMPLE_PATH});
        EXPECT_EQ(run.exitCode, 1) << dump;
        EXPECT_EQ(run.out, "") << dump;
        EXPECT_EQ(run.err, "tarvix-replay: " + infoMessage(dump)) << dump;
    }
}

TEST(ReplayLauncher, EndsWithTheCommandsStatus) {
    const std::string good = processorFile("cyrix_6x86");
    EXPECT_EQ(runLauncher({good, "--", "sh", "-c", "exit 7"}).exitCode, 7);
    const ProcessResult missing = runLauncher({good, "--", "no-such-tarvix-host"});
    EXPECT_EQ(missing.exitCode, 127);
    EXPECT_NE(missing.err.find("no-such-tarvix-host"), std::string::npos) << missing.err;
    const ProcessResult help = runLauncher({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: tarvix-replay DUMP"), std::string::npos) << help.out;
}
#endif

}  // namespace
}  // namespace tarvix::testing
