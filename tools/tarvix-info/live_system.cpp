#include "live_system.h"

#include "platform/system.h"

namespace tarvix::info {

namespace {

const LiveSystem operatingSystem = {system::allowedCpus, system::runOnEach, system::readSmallFile,
                                    system::currentCpu, system::leaveCpu};
const LiveSystem* installed = &operatingSystem;

}  // namespace

void useLiveSystem(const LiveSystem& system) {
    installed = &system;
}

const LiveSystem& liveSystem() {
    return *installed;
}

}  // namespace tarvix::info
