// --save: one processor's leaves, this one's or a dump's, as a dump.
#include <sstream>

#include "atomic_file.h"
#include "info.h"
#include "is_directory.h"
#include "leaf_dump.h"
#include "modes.h"
#include "platform/platform.h"
#include "processors.h"

namespace tarvix::info {

namespace {

int saveLeaves(const Console& console, const std::string& path,
               const replay::RecordedProcessors& cpus) {
    if (!platform::hasIdentificationInstruction()) {
        return fail(console,
                    "this processor has no identification instruction (CPUID): no leaves to save");
    }
    if (path == standardStream) {
        writeCpuDumps(console.out, console.err, cpus);
        return done;
    }
    if (replay::isDirectory(path.c_str())) {
        return fail(console, path + ": is a directory, not a file to write");
    }
    // Written whole first: a failed save leaves the old dump as it was.
    std::ostringstream dump;
    writeCpuDumps(dump, console.err, cpus);
    std::string reason;
    if (!writeFileAtomically(path, dump.str(), reason)) {
        return fail(console, path + ": cannot write it: " + reason);
    }
    return done;
}

}  // namespace

int runSave(const Console& console, const Options& options) {
    int saved = done;
    const int status = forEachProcessor(console, options, true, [&](const Processor& processor) {
        playProcessor(processor, false);
        saved = saveLeaves(console, options.savePath, *processor.cpus);
        return false;
    });
    return status != done ? status : saved;
}

}  // namespace tarvix::info
