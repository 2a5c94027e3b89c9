// The built shared library and its replay build as a host uses them: loaded
// through the system loader, read in place through their exported symbols;
// checked against the stages in this process on the same processor.
#include <dlfcn.h>

#include "support/library_exports.h"
#include "support/probe_fixture.h"
#include "support/processor_expectations.h"

namespace tarvix::testing {
namespace {

struct LoadedLibrary {
    explicit LoadedLibrary(const char* path = TARVIX_LIBRARY_PATH)
        : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    void* handle;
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

// The replay build as a host loads it, playing recorded processors.
class ReplayBuildTest : public ProbeTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(ReplayBuildTest, PlaysTheDumpItsEnvironmentNames) {
    const PlayedProcessor played = playInReplayBuild(GetParam());
    LoadedLibrary library(TARVIX_REPLAY_LIBRARY_PATH);
    ASSERT_NE(library.handle, nullptr) << dlerror();
    expectProbeMatchesReplay(resolveExports([&](const char* name) { return library.symbol(name); }),
                             played);
}

INSTANTIATE_TEST_SUITE_P(Processors, ReplayBuildTest, ::testing::ValuesIn(playCases()),
                         [](const ::testing::TestParamInfo<PlayCase>& info) {
                             return playCaseName(info.param);
                         });

}  // namespace
}  // namespace tarvix::testing
