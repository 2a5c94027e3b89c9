// The built library as a host sees it once the system loader has it: its
// exports resolved by name, and the check that the Linux (dlopen) and the
// Windows (LoadLibrary) tests share.
#pragma once

#include <functional>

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

// From the library as loaded: a probe of this processor through the exports
// gives what the replay of its leaves gives, and the list's life cycle works
// through the real entry points.
void expectProbeMatchesReplay(const LibraryExports& library);

}  // namespace tarvix::testing
