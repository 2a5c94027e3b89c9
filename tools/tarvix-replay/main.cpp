// tarvix-replay: runs a host with the replay build of the tarvix library in
// front of the installed one, playing a recorded processor.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "dump_reader.h"
#include "exit_status.h"
#include "host_search_path.h"
#include "replay_visibility.h"
#include "replay_settings.h"
#include "stream_dump.h"

namespace {

constexpr int badInput = tarvix::exitBadInput;
constexpr int badCommandLine = tarvix::exitBadCommandLine;
// As shells report a command they could not run.
constexpr int cannotRun = 126;
constexpr int notFound = 127;

constexpr const char* usage =
    "usage: tarvix-replay DUMP [--mhz N] [--quiet] -- COMMAND [ARGUMENTS...]\n"
    "       tarvix-replay --help | --version\n"
    "\n"
    "Runs COMMAND with the replay build of the tarvix library in front of the\n"
    "installed one: every host in it that loads libtarvix.so.1 sees the processor\n"
    "recorded in DUMP (any dump format tarvix-info --load reads; the first\n"
    "processor in it; - for standard input) instead of this one, and a probe\n"
    "returns at once.\n"
    "\n"
    "  --mhz N    a processor with a time-stamp counter measures exactly N MHz\n"
    "             (otherwise the clock rate is 0, as for a dump)\n"
    "  --quiet    no warning when COMMAND cannot see the replay\n"
    "  -h, --help this text\n"
    "  --version  the version of tarvix-replay\n"
    "\n"
    "It sets TARVIX_DUMP and TARVIX_MHZ, which the replay build reads, and puts the\n"
    "replay build's folder first on LD_LIBRARY_PATH (and on LD_PRELOAD for a\n"
    "COMMAND linked with DT_RPATH, which comes first). A dump on a pipe or FIFO is\n"
    "read once into a private copy, removed when COMMAND ends. When COMMAND's\n"
    "program cannot load the replay build (statically linked, of the other class,\n"
    "or loading no libtarvix.so.1 and not a known loader of it such as Python or a\n"
    "shell) one warning line says so, and it runs all the same.\n"
    "Exit status: COMMAND's, or 1 for a dump that cannot be read, 2 for a bad\n"
    "command line, 126/127 when COMMAND cannot be run.\n";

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

[[noreturn]] void runCommand(char** command) {
    execvp(command[0], command);
    const int reason = errno;
    fprintf(stderr, "tarvix-replay: %s: cannot run it: %s\n", command[0], strerror(reason));
    _exit(reason == ENOENT ? notFound : cannotRun);
}

pid_t runningCommand = 0;

void passOn(int signal) {
    if (runningCommand > 0) {
        kill(runningCommand, signal);
    }
}

// Runs the command in a child, so that the private copy of the dump can be
// removed when it ends; ends as the command did, by its signal too.
int runThenRemove(char** command, const std::string& copy) {
    // Signals sent to this process go on to the command; the terminal's
    // reach it anyway. The command gets the dispositions this one was given.
    struct Disposition {
        int signal;
        void (*handler)(int);
        struct sigaction given;
    } dispositions[] = {
        {SIGTERM, passOn, {}}, {SIGHUP, passOn, {}}, {SIGINT, SIG_IGN, {}}, {SIGQUIT, SIG_IGN, {}}};
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    for (Disposition& disposition : dispositions) {
        action.sa_handler = disposition.handler;
        sigaction(disposition.signal, &action, &disposition.given);
    }
    const pid_t child = fork();
    if (child == 0) {
        for (const Disposition& disposition : dispositions) {
            sigaction(disposition.signal, &disposition.given, nullptr);
        }
        runCommand(command);
    }
    if (child < 0) {
        const int reason = errno;
        unlink(copy.c_str());
        fprintf(stderr, "tarvix-replay: %s: cannot run it: %s\n", command[0], strerror(reason));
        return cannotRun;
    }
    runningCommand = child;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    unlink(copy.c_str());
    if (WIFSIGNALED(status)) {
        // The command's core dump, if any, is the only one.
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

// Puts a folder or file first on a search-path variable.
void putFirst(const char* variable, const std::string& first) {
    const char* before = getenv(variable);
    const std::string value =
        first + (before != nullptr && *before != '\0' ? ":" + std::string(before) : "");
    setenv(variable, value.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    const char* dump = nullptr;
    const char* mhz = nullptr;
    bool quiet = false;
    int command = argc;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") {
            command = i + 1;
            break;
        }
        if (argument == "--help" || argument == "-h") {
            fputs(usage, stdout);
            return 0;
        }
        if (argument == "--version") {
            puts("tarvix-replay " TARVIX_VERSION);
            return 0;
        }
        if (argument == "--quiet") {
            quiet = true;
        } else if (argument == "--mhz") {
            if (i + 1 == argc || strcmp(argv[i + 1], "--") == 0 || mhz != nullptr) {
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

    // The dump is read here first, so that a bad one is this program's error;
    // one that cannot be read twice is read only here.
    tarvix::replay::RecordedProcessor processor;
    tarvix::replay::DumpError error;
    std::string copy;
    const bool readTwice = tarvix::replay::readableTwice(dump);
    if (!(readTwice ? tarvix::replay::readDumpFile(dump, processor, error)
                    : tarvix::replay::readIntoPrivateCopy(dump, copy, processor, error))) {
        fprintf(stderr, "tarvix-replay: %s\n", error.message);
        return badInput;
    }
    const std::string replayBuild = replayBuildDirectory();
    if (replayBuild.empty()) {
        if (!copy.empty()) {
            unlink(copy.c_str());
        }
        fprintf(stderr, "tarvix-replay: cannot find the replay build of the library beside this program\n");
        return badInput;
    }

    // The host may change its directory: it gets the dump by a full path.
    char* dumpPath = readTwice ? realpath(dump, nullptr) : nullptr;
    setenv(tarvix::replay::dumpVariable, readTwice ? (dumpPath != nullptr ? dumpPath : dump) : copy.c_str(), 1);
    free(dumpPath);
    if (mhz != nullptr) {
        setenv(tarvix::replay::mhzVariable, mhz, 1);
    } else {
        unsetenv(tarvix::replay::mhzVariable);
    }
    putFirst("LD_LIBRARY_PATH", replayBuild);
    // DT_RPATH comes before LD_LIBRARY_PATH; a preloaded library before both.
    if (tarvix::replay::searchesItsOwnPathFirst(argv[command])) {
        putFirst("LD_PRELOAD", replayBuild + "/libtarvix.so.1");
    }
    const std::string unseen = quiet ? std::string() : tarvix::replay::whyUnseen(argv[command]);
    if (!unseen.empty()) {
        fprintf(stderr,
                "tarvix-replay: warning: %s cannot see the replay: %s; running it anyway "
                "(--quiet hides this)\n",
                argv[command], unseen.c_str());
    }

    if (copy.empty()) {
        runCommand(argv + command);
    }
    return runThenRemove(argv + command, copy);
}
