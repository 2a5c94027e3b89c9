#include "once_only.h"

#if !defined(_WIN32)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tarvix::detail_library {

#if defined(_WIN32)
namespace {

BOOL CALLBACK runFill(PINIT_ONCE, PVOID fill, PVOID*) {
    reinterpret_cast<void (*)()>(fill)();
    return TRUE;
}

}  // namespace

void onceOnly(OnceFlag& flag, void (*fill)()) {
    InitOnceExecuteOnce(&flag, runFill, reinterpret_cast<PVOID>(fill), nullptr);
}
#else
namespace {

// A flag's states; waiting: filling, and some thread sleeps on the flag.
enum : int { unfilled = TARVIX_ONCE_FLAG, filling, waiting, filled };

void sleepWhile(OnceFlag& flag, int state) {
    syscall(SYS_futex, &flag, FUTEX_WAIT_PRIVATE, state, nullptr, nullptr, 0);
}

void wakeEvery(OnceFlag& flag) {
    syscall(SYS_futex, &flag, FUTEX_WAKE_PRIVATE, 0x7fffffff, nullptr, nullptr, 0);
}

}  // namespace

// Not pthread_once: glibc's makes a system call to wake waiters on every
// first fill, though mostly none wait; here only a fill that was waited for
// costs one.
void onceOnly(OnceFlag& flag, void (*fill)()) {
    int state = __atomic_load_n(&flag, __ATOMIC_ACQUIRE);
    if (state == filled) {
        return;
    }
    if (state == unfilled &&
        __atomic_compare_exchange_n(&flag, &state, filling, false, __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE)) {
        fill();
        if (__atomic_exchange_n(&flag, filled, __ATOMIC_RELEASE) == waiting) {
            wakeEvery(flag);
        }
        return;
    }
    while (state != filled) {
        if (state == filling &&
            !__atomic_compare_exchange_n(&flag, &state, waiting, false, __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE)) {
            continue;
        }
        sleepWhile(flag, waiting);
        state = __atomic_load_n(&flag, __ATOMIC_ACQUIRE);
    }
}
#endif

}  // namespace tarvix::detail_library
