// The replay build's playback: the dump TARVIX_DUMP names and the clock rate
// TARVIX_MHZ gives, read at the first probe. Bad settings end the process
// before a probe could show the host anything.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <direct.h>
#else
#include <unistd.h>
#endif

#include "dump_reader.h"
#include "replay_seam.h"
#include "replay_settings.h"

namespace tarvix::replay {

namespace {

RecordedProcessor dumpedProcessor;
const char* playedPath = nullptr;

[[noreturn]] void refuse(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    fputs("tarvix replay: ", stderr);
    vfprintf(stderr, format, arguments);
    fputc('\n', stderr);
    va_end(arguments);
    exit(1);
}

// A relative dump is in the directory the host was in when it loaded this
// library, wherever it went before its first probe. Kept by a load-time
// function of the C runtime's own kind: no C++ start-up code runs here.
char loadingDirectory[4096];

__attribute__((constructor)) void rememberLoadingDirectory() {
#if defined(_WIN32)
    if (_getcwd(loadingDirectory, sizeof loadingDirectory) == nullptr) {
#else
    if (getcwd(loadingDirectory, sizeof loadingDirectory) == nullptr) {
#endif
        loadingDirectory[0] = '\0';
    }
}

bool isRelative(const char* path) {
#if defined(_WIN32)
    // C:\dump.txt, C:dump.txt (the drive's own directory), \dump.txt, \\server\...
    return path[0] != '\\' && path[0] != '/' && !(path[0] != '\0' && path[1] == ':');
#else
    return path[0] != '/';
#endif
}

void load() {
    const char* dump = getenv(dumpVariable);
    if (dump == nullptr || *dump == '\0') {
        refuse("%s is not set: it names the dump this replay build plays", dumpVariable);
    }
    static char resolved[sizeof loadingDirectory + 4096];
    if (isRelative(dump) && loadingDirectory[0] != '\0') {
        const size_t length = strlen(loadingDirectory);
        const bool separated = loadingDirectory[length - 1] == '/' || loadingDirectory[length - 1] == '\\';
        const int written = snprintf(resolved, sizeof resolved, "%s%s%s", loadingDirectory,
                                     separated ? "" : "/", dump);
        if (written > 0 && static_cast<size_t>(written) < sizeof resolved) {
            dump = resolved;
        }
    }
    DumpError error;
    if (!readDumpFile(dump, dumpedProcessor, error)) {
        refuse("%s", error.message);
    }
    Playback playback;
    const char* mhz = getenv(mhzVariable);
    if (mhz != nullptr && !parseMhz(mhz, playback.ticksPerSecond)) {
        refuse("%s=\"%s\": expected %s", mhzVariable, mhz, mhzExpected);
    }
    playback.processor = &dumpedProcessor;
    playedPath = dump;
    installPlayback(playback);
}

// Only the loader is installed as the build is loaded: the environment is
// read at the first probe.
[[maybe_unused]] const bool loaderInstalled = (installPlaybackLoader(load), true);

}  // namespace

const char* playedDumpPath() {
    return playedPath;
}

}  // namespace tarvix::replay
