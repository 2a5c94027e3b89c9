// This process's environment, which the programs it starts and the replay
// build it loads read.
#pragma once

namespace tarvix::testing {

// Sets a variable; null removes it.
void setEnvironment(const char* name, const char* value);

// TARVIX_DUMP and TARVIX_MHZ as a replay build reads them; null removes one.
void setReplayEnvironment(const char* dump, const char* mhz);

}  // namespace tarvix::testing
