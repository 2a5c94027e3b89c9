// A first use that fills something once for every thread: the first caller
// runs the fill, the others wait for it and then see all it wrote. Each
// flag waits on its own, so that one fill may use another.
#pragma once

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
// The value libstdc++'s headers give it: a different one would warn.
#define NOMINMAX 1
#include <windows.h>
#endif

namespace tarvix::detail_library {

// One-time initialisation in KERNEL32; a futex word elsewhere.
#if defined(_WIN32)
using OnceFlag = INIT_ONCE;
#define TARVIX_ONCE_FLAG INIT_ONCE_STATIC_INIT
#else
using OnceFlag = int;
#define TARVIX_ONCE_FLAG 0
#endif

void onceOnly(OnceFlag& flag, void (*fill)());

}  // namespace tarvix::detail_library
