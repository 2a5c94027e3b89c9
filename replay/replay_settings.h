// How a replay is set up from outside: the replay build reads TARVIX_DUMP and
// TARVIX_MHZ, which tarvix-replay sets from its command line.
#pragma once

#include <stdint.h>

namespace tarvix::replay {

constexpr const char* dumpVariable = "TARVIX_DUMP";
constexpr const char* mhzVariable = "TARVIX_MHZ";

// The dump the replay build plays, its path as resolved at the first probe
// (TARVIX_DUMP, relative to where the host loaded the build); null before.
const char* playedDumpPath();

// A clock rate in MHz as the replay takes it: decimal digits, at most six of
// them after a point, from 0.000001 up to 999999999.999999 (below 10^9). Gives the counter's ticks per
// second, so that ticks over one second are that rate exactly.
bool parseMhz(const char* text, uint64_t& ticksPerSecond);

// What a rate that parseMhz refuses is told about.
constexpr const char* mhzExpected =
    "a clock rate in MHz from 0.000001 to 999999999.999999 (at most six decimals), such as 2400";

}  // namespace tarvix::replay
