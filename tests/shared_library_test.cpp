// The built shared library as a host uses it: loaded through the system
// loader, read in place through its exported symbols, on this machine's
// processor; checked against the probe replaying the leaves this processor
// answers.
#include <dlfcn.h>

#include "platform/hardware.h"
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
    template <typename T>
    T* symbol(const char* name) const {
        return reinterpret_cast<T*>(dlsym(handle, name));
    }
};

using SharedLibraryTest = ProbeTest;

TEST_F(SharedLibraryTest, ProbesThisProcessorAsTheReplayOfItsLeavesDoes) {
    LoadedLibrary library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    auto* const info = library.symbol<ProcInfoRec>("ProcInfo");
    auto* const head = library.symbol<ProcCap*>("ProcCaps");
    auto* const count = library.symbol<int32_t>("numCaps");
    auto* const started = library.symbol<int32_t>("libStarted");
    auto* const probe = library.symbol<void()>("getCPUInfo");
    auto* const cap = library.symbol<ProcCap(int32_t)>("getCap");
    auto* const shutdown = library.symbol<void()>("lib_shutdown");
    auto* const destroy = library.symbol<void()>("destroy_caps");
    auto* const start = library.symbol<void()>("lib_start");
    ASSERT_TRUE(info && head && count && started && probe && cap && shutdown && destroy && start);
    ASSERT_NE(info, &ProcInfo) << "the library's state must be its own";

    // Loaded: nothing probed.
    EXPECT_EQ(*started, 0);
    EXPECT_EQ(*count, 0);
    EXPECT_EQ(*head, nullptr);

    probe();

    replay::RecordedProcessor thisProcessor;
    for (const uint32_t leaf : {0u, 1u, 0x80000000u, 0x80000001u, 0x80000002u, 0x80000003u, 0x80000004u}) {
        thisProcessor.leaves[leaf] = hardware::queryCpuid(leaf);
    }
    replay::installProcessor(thisProcessor);
    getCPUInfo();

    ProcInfoRec loaded = *info;
    EXPECT_EQ(*started, 1);
    if (*count > 0 && ProcCaps != nullptr) {
        // The clock aside, the record is the replay's to the byte.
        const bool hasTsc = (thisProcessor.leaves[1].edx & (1u << 4)) != 0;
        EXPECT_EQ(loaded.mhz > 0.0, hasTsc);
        loaded.mhz = ProcInfo.mhz;
        loaded.ghz = ProcInfo.ghz;
    }
    const ptrdiff_t nameOffset =
        loaded.modelName == nullptr ? -1 : loaded.modelName - info->brandString;
    const ptrdiff_t replayNameOffset =
        ProcInfo.modelName == nullptr ? -1 : ProcInfo.modelName - ProcInfo.brandString;
    EXPECT_EQ(nameOffset, replayNameOffset);
    loaded.modelName = ProcInfo.modelName;
    EXPECT_EQ(memcmp(&loaded, &ProcInfo, sizeof loaded), 0);

    std::vector<std::string> loadedNames;
    for (const ProcCap* entry = *head; entry != nullptr; entry = entry->next) {
        loadedNames.emplace_back(entry->name);
        const ProcCap copy = cap(entry->index);
        EXPECT_EQ(copy.next, entry->next);
        EXPECT_EQ(copy.bit, getCap(copy.index).bit);
    }
    EXPECT_EQ(loadedNames, capNames());
    EXPECT_EQ(*count, numCaps);

    // Released, then started again: the life cycle through the real entry points.
    shutdown();
    EXPECT_EQ(*count, 0);
    EXPECT_EQ(*head, nullptr);
    EXPECT_STREQ(info->vendor, ProcInfo.vendor);
    destroy();
    start();
    EXPECT_EQ(info->modelName, nullptr);
    EXPECT_EQ(info->mhz, 0.0);
    EXPECT_EQ(cap(0).index, -1);
}

}  // namespace
}  // namespace tarvix::testing
