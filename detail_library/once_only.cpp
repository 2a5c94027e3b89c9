#include "once_only.h"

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
void onceOnly(OnceFlag& flag, void (*fill)()) {
    pthread_once(&flag, fill);
}
#endif

}  // namespace tarvix::detail_library
