#include "live_reading.h"

#include <memory>
#include <system_error>
#include <thread>

#include "live_system.h"
#include "platform/system.h"

namespace tarvix::info {

bool readLiveMachine(replay::RecordedProcessors& cpus, replay::RecordedProcessor& first,
                     detail::RegisterState& state, LiveFacts& facts, LaterCpus later) {
    // Room for the most CPUs, left unwritten: only the affinity's are touched.
    const std::unique_ptr<uint32_t[]> room(new uint32_t[system::mostCpus]);
    const std::vector<uint32_t> affinity(
        room.get(), room.get() + liveSystem().allowedCpus(room.get(), system::mostCpus));
    std::thread files;
    const uint32_t startingCpu = liveSystem().currentCpu();
    try {
        files = std::thread([&facts, &affinity, startingCpu] {
            // Off the CPU of the thread that starts the CPUs' threads: placed
            // there, this one ran first and held those up until it was done.
            liveSystem().leaveCpu(startingCpu);
            facts = readLiveFacts(affinity);
        });
    } catch (const std::system_error&) {
        // No thread to spare: the files are read after the CPUs.
    }
    const bool alongside = files.joinable();
    std::vector<uint32_t> allowed;
    const bool identified = readEveryCpu(cpus, first, state, allowed, later);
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
