// --list-names: every name --has accepts.
#include "info.h"
#include "modes.h"
#include "names.h"

namespace tarvix::info {

int runListNames(const Console& console) {
    writeNameList(console.out);
    return done;
}

}  // namespace tarvix::info
