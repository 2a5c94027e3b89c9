// tarvix-replay: runs a host with the replay build of the tarvix library in
// front of the installed one, playing a recorded processor.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "dump_reader.h"
#include "exit_status.h"
#include "replay_settings.h"

namespace {

constexpr int badInput = tarvix::exitBadInput;
constexpr int badCommandLine = tarvix::exitBadCommandLine;
// As shells report a command they could not run.
constexpr int cannotRun = 126;
constexpr int notFound = 127;

constexpr const char* usage =
    "usage: tarvix-replay DUMP [--mhz N] -- COMMAND [ARGUMENTS...]\n"
    "\n"
    "Runs COMMAND with the replay build of the tarvix library in front of the installed\n"
    "one: every host in it that loads libtarvix.so.1 sees the processor recorded in DUMP\n"
    "(any dump format tarvix-info --load reads; the first processor in it) instead of\n"
    "this one, and a probe returns at once.\n"
    "\n"
    "  --mhz N   a processor with a time-stamp counter measures exactly N MHz\n"
    "            (otherwise the clock rate is 0, as for a dump)\n"
    "  --help    this text\n"
    "\n"
    "It sets TARVIX_DUMP and TARVIX_MHZ, which the replay build reads, and puts the\n"
    "replay build's folder first on LD_LIBRARY_PATH.\n"
    "Exit status: COMMAND's, or 1 for a dump that cannot be read, 2 for a bad command\n"
    "line, 126/127 when COMMAND cannot be run.\n";

int badUsage(const std::string& message) {
    fprintf(stderr, "tarvix-replay: %s (see --help)\n", message.c_str());
    return badCommandLine;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool hasReplayBuild(const std::string& directory) {
    return access((directory + "/libtarvix.so.1").c_str(), R_OK) == 0;
}

// Installed, the replay build lies below the library folder; in a build
// tree, in replay/ beside tools/.
std::string replayBuildDirectory() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return {};
    }
    self[length] = '\0';
    const std::string programs = directoryOf(self);
    for (const char* relative : {TARVIX_REPLAY_DIR_FROM_BINDIR, "../replay"}) {
        const std::string candidate = programs + "/" + relative;
        if (hasReplayBuild(candidate)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const char* dump = nullptr;
    const char* mhz = nullptr;
    int command = argc;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") {
            command = i + 1;
            break;
        }
        if (argument == "--help") {
            fputs(usage, stdout);
            return 0;
        }
        if (argument == "--mhz") {
            if (i + 1 == argc || mhz != nullptr) {
                return badUsage(mhz != nullptr ? "--mhz given twice" : "--mhz needs a value");
            }
            mhz = argv[++i];
        } else if (argument.size() > 1 && argument[0] == '-') {
            return badUsage("unknown option " + argument);
        } else if (dump != nullptr) {
            return badUsage("one dump only; the command follows --");
        } else {
            dump = argv[i];
        }
    }
    if (dump == nullptr || *dump == '\0') {
        return badUsage("name the dump to play");
    }
    uint64_t ticksPerSecond = 0;
    if (mhz != nullptr && !tarvix::replay::parseMhz(mhz, ticksPerSecond)) {
        return badUsage(std::string("--mhz ") + mhz + ": expected " + tarvix::replay::mhzExpected);
    }
    if (command >= argc) {
        return badUsage("name the command to run after --");
    }

    // The dump is read here first, so that a bad one is this program's error.
    tarvix::replay::RecordedProcessor processor;
    tarvix::replay::DumpError error;
    if (!tarvix::replay::readDumpFile(dump, processor, error)) {
        fprintf(stderr, "tarvix-replay: %s\n", error.message);
        return badInput;
    }
    const std::string replayBuild = replayBuildDirectory();
    if (replayBuild.empty()) {
        fprintf(stderr, "tarvix-replay: cannot find the replay build of the library beside this program\n");
        return badInput;
    }

    // The host may change its directory: it gets the dump by a full path.
    char* dumpPath = realpath(dump, nullptr);
    setenv(tarvix::replay::dumpVariable, dumpPath != nullptr ? dumpPath : dump, 1);
    free(dumpPath);
    if (mhz != nullptr) {
        setenv(tarvix::replay::mhzVariable, mhz, 1);
    } else {
        unsetenv(tarvix::replay::mhzVariable);
    }
    const char* searched = getenv("LD_LIBRARY_PATH");
    const std::string libraryPath =
        replayBuild + (searched != nullptr && *searched != '\0' ? ":" + std::string(searched) : "");
    setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);

    execvp(argv[command], argv + command);
    const int reason = errno;
    fprintf(stderr, "tarvix-replay: %s: cannot run it: %s\n", argv[command], strerror(reason));
    return reason == ENOENT ? notFound : cannotRun;
}
