// --save: one processor's leaves, this one's or a dump's, as a dump.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>

#include "info.h"
#include "leaf_dump.h"
#include "modes.h"
#include "platform/platform.h"
#include "processors.h"

namespace tarvix::info {

namespace {

bool isDirectory(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int saveLeaves(const Console& console, const std::string& path) {
    if (!platform::hasIdentificationInstruction()) {
        return fail(console,
                    "this processor has no identification instruction (CPUID): no leaves to save");
    }
    if (path == standardStream) {
        writeLeafDump(console.out, console.err);
        return done;
    }
    if (isDirectory(path)) {
        return fail(console, path + ": is a directory, not a file to write");
    }
    std::ofstream file(path);
    if (!file.is_open()) {
        return fail(console, path + ": cannot write it: " + strerror(errno));
    }
    writeLeafDump(file, console.err);
    file.close();
    return file ? done : fail(console, path + ": cannot write it");
}

}  // namespace

int runSave(const Console& console, const Options& options) {
    int saved = done;
    const int status = forEachProcessor(console, options, false, [&](const Processor& processor) {
        playProcessor(processor, false);
        saved = saveLeaves(console, options.savePath);
        return false;
    });
    return status != done ? status : saved;
}

}  // namespace tarvix::info
