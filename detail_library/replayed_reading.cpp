// The replay build's processor: the one recorded in the dump TARVIX_DUMP
// names, read at the first call as the first library's replay build reads
// it (a bad setting ends the process with its reason). A dump holds no XCR0.
#include "processor_reading.h"
#include "replay_seam.h"

namespace tarvix::detail_library {

bool readProcessor(replay::RecordedProcessor& leaves, detail::RegisterState& state) {
    leaves = *replay::installedPlayback().processor;
    state = detail::RegisterState{};
    return true;
}

}  // namespace tarvix::detail_library
