// The built shared library as a host uses it: loaded through the system
// loader, read in place through its exported symbols, on this machine's
// processor; checked against the probe replaying the leaves this processor
// answers.
#include <dlfcn.h>

#include "support/library_exports.h"
#include "support/probe_fixture.h"

namespace tarvix::testing {
namespace {

struct LoadedLibrary {
    void* handle = dlopen(TARVIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ~LoadedLibrary() {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    void* symbol(const char* name) const {
        return dlsym(handle, name);
    }
};

using SharedLibraryTest = ProbeTest;

TEST_F(SharedLibraryTest, ProbesThisProcessorAsTheReplayOfItsLeavesDoes) {
    LoadedLibrary library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    expectProbeMatchesReplay(resolveExports([&](const char* name) { return library.symbol(name); }));
}

}  // namespace
}  // namespace tarvix::testing
