// The replay build's processor: the one recorded in the dump TARVIX_DUMP
// names, read at the first call by the first library's replay playback
// (environment_playback.cpp: a bad setting ends the process with its
// reason). A dump holds no XCR0.
#include "processor_reading.h"
#include "replay_seam.h"

namespace tarvix::replay {

namespace {

Playback installed;
void (*pendingLoader)() = nullptr;

}  // namespace

// What the playback installs, kept for the first reading.
void installPlayback(const Playback& playback) {
    installed = playback;
}

void installPlaybackLoader(void (*loader)()) {
    pendingLoader = loader;
}

}  // namespace tarvix::replay

namespace tarvix::detail_library {

bool readProcessor(replay::RecordedProcessor& leaves, detail::RegisterState& state,
                   detail::Detail& decoded) {
    if (replay::pendingLoader != nullptr) {
        replay::pendingLoader();
        replay::pendingLoader = nullptr;
    }
    leaves = *replay::installed.processor;
    state = detail::RegisterState{};
    decoded = detail::Detail{};
    detail::decodeFeatureDetail(leaves, state, decoded);
    return leaves.hasIdentificationInstruction;
}

void readMachine(replay::RecordedProcessor& leaves, detail::Detail& decoded) {
    detail::decodeMachineDetail(leaves, decoded);
}

bool readStatePermissions(uint64_t&, uint64_t&) {
    return false;
}

}  // namespace tarvix::detail_library
