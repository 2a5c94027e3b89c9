// --list-names: every name --has accepts.
#include "info.h"
#include "modes.h"
#include "names.h"
#include "options.h"

namespace tarvix::info {

int runListNames(const Console& console, const Options& options) {
    if (options.json) {
        writeNameListJson(console.out);
    } else {
        writeNameList(console.out);
    }
    return done;
}

}  // namespace tarvix::info
