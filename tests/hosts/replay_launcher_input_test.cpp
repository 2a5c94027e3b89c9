// tarvix-replay with what a shell hands it: a dump on a stream is read once
// and played from a private copy; a host whose own library search path comes
// first still plays the dump; a relative dump is the loading directory's.
#include <gtest/gtest.h>

#if defined(TARVIX_REPLAY_LAUNCHER_PATH)
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

constexpr const char* launcher = TARVIX_REPLAY_LAUNCHER_PATH;
constexpr const char* host = TARVIX_LOAD_EXAMPLE_PATH;

std::string freshDirectory() {
    const std::string path = temporaryPath(".d");
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    return path;
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    DIR* folder = opendir(directory.c_str());
    for (const dirent* entry; folder != nullptr && (entry = readdir(folder)) != nullptr;) {
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") {
            names.push_back(entry->d_name);
        }
    }
    if (folder != nullptr) {
        closedir(folder);
    }
    return names;
}

ProcessResult shell(const std::string& script, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/bin/sh", "-c", script, "sh"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command);
}

struct StreamCase {
    const char* what;
    std::string script;  // $1 the dump, $2 the launcher, $3 the host, $4 a FIFO
};

// The private copy lives in TMPDIR, a directory of the test's own, and is
// gone when the command ends, however it ends.
TEST(ReplayLauncherInput, PlaysADumpOnAStreamFromACopyItRemoves) {
    const std::string dump = processorFile("cyrix_6x86");
    const ProcessResult fromFile = runProcess({launcher, dump, "--", host});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    ASSERT_NE(fromFile.out.find("vendor CyrixInstead\n"), std::string::npos) << fromFile.out;
    const std::string damaged = temporaryPath(".txt");
    writeFile(damaged, "basic_cpuid[0]=00000001 756e6547 6c65746e\n");
    const std::string scratch = freshDirectory();
    const std::string fifo = scratch + "/dump.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setEnvironment("TMPDIR", scratch.c_str());
    const StreamCase streams[] = {
        {"-", "cat \"$1\" | exec \"$2\" - -- \"$3\""},
        {"/dev/stdin", "cat \"$1\" | exec \"$2\" /dev/stdin -- \"$3\""},
        {"a FIFO", "cat \"$1\" > \"$4\" & exec \"$2\" \"$4\" -- \"$3\""},
        {"a process substitution", "exec /bin/bash -c 'exec \"$2\" <(cat \"$1\") -- \"$3\"' bash \"$@\""},
    };
    for (const StreamCase& stream : streams) {
        const ProcessResult run = shell(stream.script, {dump, launcher, host, fifo});
        EXPECT_EQ(run.exitCode, 0) << stream.what << ": " << run.err;
        EXPECT_EQ(run.err, "") << stream.what;
        EXPECT_EQ(run.out, fromFile.out) << stream.what;
        EXPECT_EQ(namesIn(scratch), std::vector<std::string>{"dump.fifo"}) << stream.what;
    }

    const ProcessResult killed =
        shell("cat \"$1\" | exec \"$2\" - -- /bin/sh -c 'kill -TERM $$'", {dump, launcher});
    EXPECT_EQ(killed.exitCode, 128 + SIGTERM) << killed.err;
    const ProcessResult failed = shell("cat \"$1\" | exec \"$2\" - -- /bin/sh -c 'exit 9'", {dump, launcher});
    EXPECT_EQ(failed.exitCode, 9) << failed.err;
    const ProcessResult refused = shell("cat \"$1\" | exec \"$2\" - -- \"$3\"", {damaged, launcher, host});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "tarvix-replay: standard input:1: EDX is missing\n");
    EXPECT_EQ(namesIn(scratch), std::vector<std::string>{"dump.fifo"});
    setEnvironment("TMPDIR", nullptr);
    unlink(fifo.c_str());
    rmdir(scratch.c_str());
}

// A preloaded replay build comes before the sanitizers' runtime, which a
// sanitized host otherwise refuses; the host links that runtime itself.
void allowPreloadingUnderSanitizers() {
#if defined(TARVIX_SANITIZED)
    const char* options = getenv("ASAN_OPTIONS");
    const std::string allowed =
        std::string(options != nullptr ? options : "") + ":verify_asan_link_order=0";
    setEnvironment("ASAN_OPTIONS", allowed.c_str());
#endif
}

// Linked with DT_RPATH to the library's own folder, which the loader
// searches before LD_LIBRARY_PATH.
TEST(ReplayLauncherInput, AHostWhoseSearchPathComesFirstPlaysTheDump) {
    allowPreloadingUnderSanitizers();
    const ProcessResult run = runProcess({launcher, processorFile("cyrix_6x86"), "--", TARVIX_RPATH_HOST_PATH});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "CyrixInstead family 5\n");
}

// The host changes directory after loading the replay build, before its
// first probe.
TEST(ReplayLauncherInput, ARelativeDumpIsFoundWhereTheReplayBuildWasLoaded) {
    const std::string scratch = freshDirectory();
    writeFile(scratch + "/dump.txt", readFile(processorFile("cyrix_6x86")));
    setEnvironment("TARVIX_MHZ", nullptr);
    allowPreloadingUnderSanitizers();
    const ProcessResult run =
        shell("cd \"$1\" && TARVIX_DUMP=dump.txt LD_PRELOAD=\"$2\" exec \"$3\" /",
              {scratch, TARVIX_REPLAY_LIBRARY_PATH, TARVIX_RPATH_HOST_PATH});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "CyrixInstead family 5\n");
    unlink((scratch + "/dump.txt").c_str());
    rmdir(scratch.c_str());
}

// One warning line, and the command runs all the same, for a program that
// cannot load the replay build; none for one that can, or may.
TEST(ReplayLauncherInput, WarnsWhenTheCommandCannotSeeTheReplay) {
    const std::string dump = processorFile("cyrix_6x86");
    const auto warning = [](const std::string& program, const std::string& why) {
        return "tarvix-replay: warning: " + program + " cannot see the replay: " + why +
               "; running it anyway (--quiet hides this)\n";
    };
    struct Case {
        std::vector<std::string> arguments;  // after the dump
        std::string err;
    };
    const Case cases[] = {
        {{"--", TARVIX_STATIC_PROGRAM_PATH},
         warning(TARVIX_STATIC_PROGRAM_PATH, "it is statically linked")},
        // This machine's true is 64-bit: the other class for a 32-bit build.
        {{"--", "true"},
         warning("true", sizeof(void*) == 8 ? "it loads no libtarvix.so.1"
                                            : "it is a 64-bit program and the replay build 32-bit")},
        {{"--quiet", "--", "true"}, ""},
        {{"--", TARVIX_RPATH_HOST_PATH}, ""},      // needs it
        {{"--", host}, ""},                        // names it for dlopen
        {{"--", "/bin/sh", "-c", "exit 0"}, ""},   // runs others, which may
    };
    allowPreloadingUnderSanitizers();
    for (const Case& test : cases) {
        std::vector<std::string> command{launcher, dump};
        command.insert(command.end(), test.arguments.begin(), test.arguments.end());
        const ProcessResult run = runProcess(command);
        EXPECT_EQ(run.exitCode, 0) << test.arguments.back() << ": " << run.err;
        EXPECT_EQ(run.err, test.err) << test.arguments.back();
    }
}

TEST(ReplayLauncherInput, CommandLineDetails) {
    const std::string dump = processorFile("cyrix_6x86");
    const ProcessResult version = runProcess({launcher, "--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "tarvix-replay " TARVIX_VERSION "\n");
    const ProcessResult noRate = runProcess({launcher, dump, "--mhz", "--", "true"});
    EXPECT_EQ(noRate.exitCode, 2);
    EXPECT_EQ(noRate.err.rfind("tarvix-replay: --mhz needs a value", 0), 0u) << noRate.err;
    const ProcessResult range = runProcess({launcher, dump, "--mhz", "1000000000", "--", "true"});
    EXPECT_EQ(range.exitCode, 2);
    EXPECT_NE(range.err.find("999999999.999999"), std::string::npos) << range.err;
}

}  // namespace
}  // namespace tarvix::testing
#endif
