#include "support/environment.h"

#include <stdlib.h>

namespace tarvix::testing {

void setEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    // An empty value removes the variable.
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

void setReplayEnvironment(const char* dump, const char* mhz) {
    setEnvironment("TARVIX_DUMP", dump);
    setEnvironment("TARVIX_MHZ", mhz);
}

}  // namespace tarvix::testing
