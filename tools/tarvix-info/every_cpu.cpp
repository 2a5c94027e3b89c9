#include "every_cpu.h"

#include "live_system.h"
#include "platform/system.h"
#include "this_processor.h"

namespace tarvix::info {

namespace {

// The CPU the thread happens to run on, alone, after a note saying why.
bool readWhereRunning(replay::RecordedProcessors& cpus, replay::RecordedProcessor& scratch,
                      detail::RegisterState& state, const char* why) {
    const bool read = readThisProcessor(scratch, state);
    cpus.note("%s: only the CPU this process ran on was read", why);
    if (!cpus.append(0, scratch)) {
        cpus.note("no memory for the CPU read");
    }
    return read;
}

}  // namespace

bool readEveryCpu(replay::RecordedProcessors& cpus, replay::RecordedProcessor& scratch,
                  detail::RegisterState& state, std::vector<uint32_t>& allowed) {
    cpus.clear();
    const LiveSystem& system = liveSystem();
    allowed.assign(system::mostCpus, 0);
    allowed.resize(system.allowedCpus(allowed.data(), allowed.size()));
    if (allowed.empty()) {
        return readWhereRunning(cpus, scratch, state,
                                "the system names no CPUs this process may run on");
    }
    bool first = true;
    bool identified = true;
    for (const uint32_t cpu : allowed) {
        if (!system.runOn(&cpu, 1)) {
            cpus.note("CPU %lu could not be run on (gone offline?): not read",
                      static_cast<unsigned long>(cpu));
            continue;
        }
        detail::RegisterState cpuState;
        identified = readThisProcessor(scratch, cpuState) && identified;
        if (first) {
            state = cpuState;
            first = false;
        }
        if (!cpus.append(cpu, scratch)) {
            cpus.note("no memory for more CPUs: CPU %lu and those after it not read",
                      static_cast<unsigned long>(cpu));
            break;
        }
        if (!identified) {
            break;
        }
    }
    if (!system.runOn(allowed.data(), allowed.size())) {
        cpus.note("this thread's CPUs could not be given back to it");
    }
    if (cpus.size() == 0) {
        return readWhereRunning(cpus, scratch, state, "no CPU of the affinity could be run on");
    }
    return identified;
}

}  // namespace tarvix::info
