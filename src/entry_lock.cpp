#include "entry_lock.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
// The value libstdc++'s headers give it: a different one would warn.
#define NOMINMAX 1
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace tarvix {

namespace {

// Both are initialised statically, so that the lock works from the first
// call on, before and without any initialisation code of the library (a DLL
// loaded without DllMain having run, a host calling from a constructor).
// Both live in the C runtime or the system: glibc has carried the mutex in
// libc.so.6 itself since 2.34, the slim reader/writer lock is KERNEL32's.
#if defined(_WIN32)
SRWLOCK entryLock = SRWLOCK_INIT;
#else
pthread_mutex_t entryLock = PTHREAD_MUTEX_INITIALIZER;
#endif

}  // namespace

#if defined(_WIN32)
EntryLock::EntryLock() {
    AcquireSRWLockExclusive(&entryLock);
}

EntryLock::~EntryLock() {
    ReleaseSRWLockExclusive(&entryLock);
}
#else
EntryLock::EntryLock() {
    pthread_mutex_lock(&entryLock);
}

EntryLock::~EntryLock() {
    pthread_mutex_unlock(&entryLock);
}
#endif

}  // namespace tarvix
