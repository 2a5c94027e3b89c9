// --save: one processor's leaves, this one's or a dump's, as a dump.
#include <sys/stat.h>

#include <sstream>

#include "atomic_file.h"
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
    // Written whole first: a failed save leaves the old dump as it was.
    std::ostringstream leaves;
    writeLeafDump(leaves, console.err);
    std::string reason;
    if (!writeFileAtomically(path, leaves.str(), reason)) {
        return fail(console, path + ": cannot write it: " + reason);
    }
    return done;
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
