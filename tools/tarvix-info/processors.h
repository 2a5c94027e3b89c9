// The processors a command line names: this one and the dumps of --load and
// --files-from, read one at a time in that order.
#pragma once

#include <functional>
#include <string>

#include "console.h"
#include "detail.h"
#include "live_facts.h"
#include "options.h"
#include "recorded_processor.h"
#include "recorded_processors.h"

namespace tarvix::info {

struct Processor {
    // Its name in messages, and as JSON's "source".
    std::string shown;
    std::string json;
    bool live = false;
    // Its leaves: a dump's, or this processor's read whole.
    const replay::RecordedProcessor* leaves = nullptr;
    detail::RegisterState state;
    // Every logical processor read, the first of them as leaves; for this
    // processor, what its system says of them.
    const replay::RecordedProcessors* cpus = nullptr;
    const LiveFacts* system = nullptr;
};

constexpr const char* thisProcessorName = "this processor";

// Calls visit for each processor in turn; visit returns false to stop. A
// dump (or --files-from's list) that cannot be read is named on err and the
// others still visited. Returns badInput after such a failure or when no
// processor was named at all (an empty list), else done.
// This processor's leaves are read only when readLive says so.
int forEachProcessor(const Console& console, const Options& options, bool readLive,
                     const std::function<bool(const Processor&)>& visit);

// Reads every CPU of one dump (path '-': console.in) into cpus and the
// first into leaves; false after naming the problem on err.
bool readDumpNamed(const Console& console, const std::string& path,
                   replay::RecordedProcessors& cpus, replay::RecordedProcessor& leaves);

// Lets the library's probe stages answer for this processor: a dump's
// leaves through the replay seam, or this machine (its clock measured when
// liveClock says so).
void playProcessor(const Processor& processor, bool liveClock);

// The library's probe of the processor played, from an empty record: a
// probe leaves the fields that a processor does not answer (its brand string
// without the leaves) as it found them.
void probeAfresh();

// "tarvix-info: MESSAGE" on err; returns badInput.
int fail(const Console& console, const std::string& message);

}  // namespace tarvix::info
