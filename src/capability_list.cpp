// The capability list: entries in the order the scan finds them.
#include "entry_lock.h"
#include "platform/platform.h"
#include "probe_stages.h"

extern "C" {
TARVIX_API ProcCap* ProcCaps;
TARVIX_API int32_t numCaps;
}

namespace tarvix {

namespace {

// The entry the last append of this run linked, so that each append walks on
// from there instead of from the head. Between runs a host may have released,
// forgotten or rewritten the list, so each run starts from the head.
ProcCap* runTail;

}  // namespace

void beginAppending() {
    runTail = nullptr;
}

void addCap(int32_t bit, const char* name) {
    auto* entry = static_cast<ProcCap*>(platform::allocateMemory(sizeof(ProcCap)));
    if (entry == nullptr) {
        return;
    }
    *entry = ProcCap{numCaps, bit, name, nullptr};
    ProcCap** link = runTail != nullptr ? &runTail->next : &ProcCaps;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = entry;
    runTail = entry;
    ++numCaps;
}

void releaseCaps() {
    ProcCap* entry = ProcCaps;
    while (entry != nullptr) {
        ProcCap* const next = entry->next;
        platform::releaseMemory(entry);
        entry = next;
    }
    ProcCaps = nullptr;
    numCaps = 0;
}

}  // namespace tarvix

extern "C" {

TARVIX_API ProcCap TARVIX_STDCALL getCap(int32_t index) {
    const tarvix::EntryLock held;
    for (const ProcCap* entry = ProcCaps; entry != nullptr; entry = entry->next) {
        if (entry->index == index) {
            return *entry;
        }
    }
    return ProcCap{-1, -1, nullptr, nullptr};
}

TARVIX_API void destroy_caps(void) {
    const tarvix::EntryLock held;
    tarvix::releaseCaps();
}

TARVIX_API void TARVIX_STDCALL lib_shutdown(void) {
    const tarvix::EntryLock held;
    tarvix::releaseCaps();
}

}  // extern "C"
