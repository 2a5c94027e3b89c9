#include "every_cpu.h"

#include <memory>

#include "live_system.h"
#include "platform/system.h"
#include "this_processor.h"

namespace tarvix::info {

namespace {

using replay::RecordedProcessor;

// CPUs read at once, each into a slot of its own: memory stays that of a
// few recorded processors, however many CPUs there are.
constexpr size_t slotsAtOnce = 16;

struct Slots {
    std::unique_ptr<RecordedProcessor[]> processors{new RecordedProcessor[slotsAtOnce]};
    detail::RegisterState states[slotsAtOnce];
    bool identified[slotsAtOnce] = {};
    bool ran[slotsAtOnce] = {};
};

void readSlot(void* context, size_t place) {
    Slots& slots = *static_cast<Slots*>(context);
    slots.identified[place] = reading::readThisProcessor(slots.processors[place], slots.states[place]);
}

// The CPU the caller happens to run on, alone, after a note saying why.
bool readWhereRunning(replay::RecordedProcessors& cpus, RecordedProcessor& scratch,
                      detail::RegisterState& state, const char* why) {
    cpus.clear();
    const bool read = reading::readThisProcessor(scratch, state);
    cpus.note("%s: only the CPU this process ran on was read", why);
    if (!cpus.append(0, scratch)) {
        cpus.note("no memory for the CPU read");
    }
    return read;
}

}  // namespace

bool readEveryCpu(replay::RecordedProcessors& cpus, RecordedProcessor& scratch,
                  detail::RegisterState& state, std::vector<uint32_t>& allowed) {
    cpus.clear();
    const LiveSystem& system = liveSystem();
    allowed.assign(system::mostCpus, 0);
    allowed.resize(system.allowedCpus(allowed.data(), allowed.size()));
    if (allowed.empty()) {
        return readWhereRunning(cpus, scratch, state,
                                "the system names no CPUs this process may run on");
    }
    Slots slots;
    bool first = true;
    bool identified = true;
    for (size_t batch = 0; batch < allowed.size(); batch += slotsAtOnce) {
        const size_t count = std::min(slotsAtOnce, allowed.size() - batch);
        if (!system.runOnEach(&allowed[batch], count, readSlot, &slots, slots.ran)) {
            return readWhereRunning(cpus, scratch, state, "no thread could be started on its CPUs");
        }
        for (size_t slot = 0; slot < count; ++slot) {
            const unsigned long cpu = allowed[batch + slot];
            if (!slots.ran[slot]) {
                cpus.note("CPU %lu could not be run on (gone offline?): not read", cpu);
                continue;
            }
            if (first) {
                state = slots.states[slot];
                first = false;
            }
            identified = identified && slots.identified[slot];
            if (!cpus.append(allowed[batch + slot], slots.processors[slot])) {
                cpus.note("no memory for more CPUs: CPU %lu and those after it not read", cpu);
                return identified;
            }
        }
    }
    return identified;
}

}  // namespace tarvix::info
