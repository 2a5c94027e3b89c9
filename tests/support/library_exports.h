// The built library as a host sees it once the system loader has it: its
// exports resolved by name, and the check that the Linux (dlopen) and the
// Windows (LoadLibrary) tests share.
#pragma once

#include <functional>
#include <optional>

#include "recorded_processor.h"
#include "support/processor_expectations.h"
#include "tarvix.h"

namespace tarvix::testing {

// Declared as hosts declare them: the stdcall entry points as stdcall.
struct LibraryExports {
    ProcInfoRec* info;
    ProcCap** head;
    int32_t* count;
    int32_t* started;
    void (*start)();
    void(TARVIX_STDCALL* probe)();
    ProcCap(TARVIX_STDCALL* cap)(int32_t);
    void(TARVIX_STDCALL* shutdown)();
    void (*destroy)();
};

// Looks up one exported name; null when the library has none such.
using SymbolLookup = std::function<void*(const char* name)>;

LibraryExports resolveExports(const SymbolLookup& lookup);

// What the loaded library plays: this processor (the library itself), or a
// recorded one (its replay build) at the clock rate given to it, 0 for none.
struct PlayedProcessor {
    std::optional<replay::RecordedProcessor> processor;
    double mhz = 0.0;
};

// Sets TARVIX_DUMP and TARVIX_MHZ of this process as the case says, for the
// replay build loaded next, and gives what it will play.
PlayedProcessor playInReplayBuild(const PlayCase& play);

// From the library as loaded: a probe through the exports gives what the
// stages in this process give for the same processor, and the list's life
// cycle works through the real entry points.
void expectProbeMatchesReplay(const LibraryExports& library, const PlayedProcessor& played = {});

}  // namespace tarvix::testing
