// --baseline and --diff: questions over a set of processors.
#include "info.h"
#include "modes.h"

namespace tarvix::info {

int runBaseline(const Console& console, const Options&) {
    console.err << "tarvix-info: --baseline is not built yet\n";
    return badCommandLine;
}

int runDiff(const Console& console, const Options&) {
    console.err << "tarvix-info: --diff is not built yet\n";
    return badCommandLine;
}

}  // namespace tarvix::info
