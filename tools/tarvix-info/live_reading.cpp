#include "live_reading.h"

#include <system_error>
#include <thread>

#include "every_cpu.h"
#include "live_system.h"
#include "platform/system.h"

namespace tarvix::info {

bool readLiveMachine(replay::RecordedProcessors& cpus, replay::RecordedProcessor& first,
                     detail::RegisterState& state, LiveFacts& facts) {
    std::vector<uint32_t> affinity(system::mostCpus);
    affinity.resize(liveSystem().allowedCpus(affinity.data(), affinity.size()));
    std::thread files;
    try {
        files = std::thread([&facts, &affinity] { facts = readLiveFacts(affinity); });
    } catch (const std::system_error&) {
        // No thread to spare: the files are read after the CPUs.
    }
    const bool alongside = files.joinable();
    std::vector<uint32_t> allowed;
    const bool identified = readEveryCpu(cpus, first, state, allowed);
    if (alongside) {
        files.join();
    }
    // Read after, or the affinity changed in between: the facts are for the CPUs read.
    if (!alongside || allowed != affinity) {
        facts = readLiveFacts(allowed);
    }
    if (cpus.size() > 0) {
        cpus.load(0, first);
    }
    return identified;
}

}  // namespace tarvix::info
