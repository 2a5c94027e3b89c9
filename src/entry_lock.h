// The one process-wide lock that every entry point holds for its whole call:
// calls from several threads run one after another, so a probe never sees
// the list half released and a release never frees what a probe links.
#pragma once

namespace tarvix {

class EntryLock {
public:
    EntryLock();
    ~EntryLock();
    EntryLock(const EntryLock&) = delete;
    EntryLock& operator=(const EntryLock&) = delete;
};

}  // namespace tarvix
