// --needs: what the instructions of binaries need, against processors.
#include "info.h"
#include "modes.h"

namespace tarvix::info {

int runNeeds(const Console& console, const Options&) {
    console.err << "tarvix-info: --needs is not built yet\n";
    return badCommandLine;
}

}  // namespace tarvix::info
