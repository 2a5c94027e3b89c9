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
    // Set: only the first CPU is read whole (in the slot wholeSlot, none
    // after its batch), every other only these leaves.
    const reading::VaryingLeaves* varying = nullptr;
    size_t wholeSlot = 0;
};

void readSlot(void* context, size_t place) {
    Slots& slots = *static_cast<Slots*>(context);
    slots.identified[place] =
        slots.varying != nullptr && place != slots.wholeSlot
            ? slots.varying->read(slots.processors[place])
            : reading::readThisProcessor(slots.processors[place], slots.states[place]);
}

// The first CPU of the batch that ran, read whole where the one meant to
// be could not be run on; the rest of the reading takes its answers from
// it. False when no thread could be started there.
bool readFirstWhole(const LiveSystem& system, const uint32_t* cpus, size_t count, Slots& slots) {
    size_t first = 0;
    while (first < count && !slots.ran[first]) {
        ++first;
    }
    if (first == slots.wholeSlot || first == count) {
        return true;
    }
    slots.wholeSlot = first;
    bool ran = false;
    const auto readWhole = [](void* context, size_t) {
        Slots& whole = *static_cast<Slots*>(context);
        readSlot(context, whole.wholeSlot);
    };
    return system.runOnEach(&cpus[first], 1, readWhole, &slots, &ran) && ran;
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
                  detail::RegisterState& state, std::vector<uint32_t>& allowed, LaterCpus later) {
    cpus.clear();
    const LiveSystem& system = liveSystem();
    allowed.assign(system::mostCpus, 0);
    allowed.resize(system.allowedCpus(allowed.data(), allowed.size()));
    if (allowed.empty()) {
        return readWhereRunning(cpus, scratch, state,
                                "the system names no CPUs this process may run on");
    }
    Slots slots;
    const reading::VaryingLeaves varying;
    if (later == LaterCpus::varyingLeaves) {
        slots.varying = &varying;
    }
    bool first = true;
    bool identified = true;
    for (size_t batch = 0; batch < allowed.size(); batch += slotsAtOnce) {
        const size_t count = std::min(slotsAtOnce, allowed.size() - batch);
        slots.wholeSlot = first ? 0 : slotsAtOnce;
        if (!system.runOnEach(&allowed[batch], count, readSlot, &slots, slots.ran)) {
            return readWhereRunning(cpus, scratch, state, "no thread could be started on its CPUs");
        }
        if (first && slots.varying != nullptr && !readFirstWhole(system, &allowed[batch], count, slots)) {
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
                scratch = slots.processors[slot];
                first = false;
            } else if (slots.varying != nullptr) {
                varying.takeTheRest(scratch, slots.processors[slot]);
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
