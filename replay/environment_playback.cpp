// The replay build's playback: the dump TARVIX_DUMP names and the clock rate
// TARVIX_MHZ gives, read at the first probe. Bad settings end the process
// before a probe could show the host anything.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "dump_reader.h"
#include "replay_seam.h"
#include "replay_settings.h"

namespace tarvix::replay {

namespace {

RecordedProcessor dumpedProcessor;
Playback playback;
bool loaded = false;

[[noreturn]] void refuse(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    fputs("tarvix replay: ", stderr);
    vfprintf(stderr, format, arguments);
    fputc('\n', stderr);
    va_end(arguments);
    exit(1);
}

void load() {
    const char* dump = getenv(dumpVariable);
    if (dump == nullptr || *dump == '\0') {
        refuse("%s is not set: it names the dump this replay build plays", dumpVariable);
    }
    DumpError error;
    if (!readDumpFile(dump, dumpedProcessor, error)) {
        refuse("%s", error.message);
    }
    const char* mhz = getenv(mhzVariable);
    if (mhz != nullptr && !parseMhz(mhz, playback.ticksPerSecond)) {
        refuse("%s=\"%s\": expected %s", mhzVariable, mhz, mhzExpected);
    }
    playback.processor = &dumpedProcessor;
    loaded = true;
}

}  // namespace

const Playback& installedPlayback() {
    if (!loaded) {
        load();
    }
    return playback;
}

}  // namespace tarvix::replay
