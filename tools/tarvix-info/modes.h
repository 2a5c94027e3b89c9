// What tarvix-info does in each of its modes, given checked options.
#pragma once

#include "console.h"
#include "options.h"

namespace tarvix::info {

// The report, JSON lines or --has answers of each processor.
int runReport(const Console& console, const Options& options);
// One processor's leaves as a dump.
int runSave(const Console& console, const Options& options);
int runListNames(const Console& console, const Options& options);
int runBaseline(const Console& console, const Options& options);
int runDiff(const Console& console, const Options& options);
int runNeeds(const Console& console, const Options& options);

}  // namespace tarvix::info
