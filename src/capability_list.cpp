// The capability list: entries in the order the scan finds them.
#include "entry_lock.h"
#include "platform/platform.h"
#include "probe_stages.h"

extern "C" {
TARVIX_API ProcCap* ProcCaps;
TARVIX_API int32_t numCaps;
}

namespace tarvix {

void forgetCaps() {
    ProcCaps = nullptr;
    numCaps = 0;
}

void releaseCaps() {
    ProcCap* entry = ProcCaps;
    while (entry != nullptr) {
        ProcCap* const next = entry->next;
        platform::releaseMemory(entry);
        entry = next;
    }
    forgetCaps();
}

void appendCaps(const FoundCapabilities& found) {
    // The tail is looked for from the head once, as the host left the list,
    // and then kept: each entry goes on from the one before it.
    ProcCap* tail = nullptr;
    for (int32_t position = 0; position < found.count; ++position) {
        auto* entry = static_cast<ProcCap*>(platform::allocateMemory(sizeof(ProcCap)));
        if (entry == nullptr) {
            continue;
        }
        *entry = ProcCap{numCaps, found.entries[position].bit, found.entries[position].name, nullptr};
        ProcCap** link = tail != nullptr ? &tail->next : &ProcCaps;
        while (*link != nullptr) {
            link = &(*link)->next;
        }
        *link = entry;
        tail = entry;
        ++numCaps;
    }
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
