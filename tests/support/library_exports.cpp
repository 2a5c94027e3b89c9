#include "support/library_exports.h"

#include <string.h>

#include <algorithm>

#include "support/probe_fixture.h"
#include "support/processor_expectations.h"

namespace tarvix::testing {

LibraryExports resolveExports(const SymbolLookup& lookup) {
    LibraryExports library{};
    library.info = static_cast<ProcInfoRec*>(lookup("ProcInfo"));
    library.head = static_cast<ProcCap**>(lookup("ProcCaps"));
    library.count = static_cast<int32_t*>(lookup("numCaps"));
    library.started = static_cast<int32_t*>(lookup("libStarted"));
    library.start = reinterpret_cast<decltype(library.start)>(lookup("lib_start"));
    library.probe = reinterpret_cast<decltype(library.probe)>(lookup("getCPUInfo"));
    library.cap = reinterpret_cast<decltype(library.cap)>(lookup("getCap"));
    library.shutdown = reinterpret_cast<decltype(library.shutdown)>(lookup("lib_shutdown"));
    library.destroy = reinterpret_cast<decltype(library.destroy)>(lookup("destroy_caps"));
    return library;
}

void expectProbeMatchesReplay(const LibraryExports& library) {
    ProcInfoRec* const info = library.info;
    ASSERT_TRUE(info && library.head && library.count && library.started && library.start &&
                library.probe && library.cap && library.shutdown && library.destroy);
    ASSERT_NE(info, &ProcInfo) << "the library's state must be its own";

    // Loaded: nothing probed.
    EXPECT_EQ(*library.started, 0);
    EXPECT_EQ(*library.count, 0);
    EXPECT_EQ(*library.head, nullptr);

    library.probe();
    const ProcInfoRec loaded = *info;

    // The same stages in this process, on this processor, with a clock that
    // measures nothing.
    seam::Recording thisProcessor;
    thisProcessor.time = seam::ScriptedTime{};
    seam::install(thisProcessor);
    getCPUInfo();

    EXPECT_EQ(*library.started, 1);
    const DecodedRecord fromLibrary = recordOf(loaded, *library.head);
    expectSameDecode(fromLibrary, probedRecord());
    const bool hasTsc = std::count(fromLibrary.caps.begin(), fromLibrary.caps.end(), "tsc") > 0;
    EXPECT_EQ(loaded.mhz > 0.0, hasTsc);
    const ptrdiff_t nameOffset =
        loaded.modelName == nullptr ? -1 : loaded.modelName - info->brandString;
    const ptrdiff_t replayNameOffset =
        ProcInfo.modelName == nullptr ? -1 : ProcInfo.modelName - ProcInfo.brandString;
    EXPECT_EQ(nameOffset, replayNameOffset);

    std::vector<std::string> loadedNames;
    for (const ProcCap* entry = *library.head; entry != nullptr; entry = entry->next) {
        loadedNames.emplace_back(entry->name);
        const ProcCap copy = library.cap(entry->index);
        EXPECT_EQ(copy.next, entry->next);
        EXPECT_EQ(copy.bit, getCap(copy.index).bit);
    }
    EXPECT_EQ(loadedNames, capNames());
    EXPECT_EQ(*library.count, numCaps);

    // Released, then started again: the life cycle through the real entry points.
    library.shutdown();
    EXPECT_EQ(*library.count, 0);
    EXPECT_EQ(*library.head, nullptr);
    EXPECT_STREQ(info->vendor, ProcInfo.vendor);
    library.destroy();
    library.start();
    EXPECT_EQ(info->modelName, nullptr);
    EXPECT_EQ(info->mhz, 0.0);
    EXPECT_EQ(library.cap(0).index, -1);
}

}  // namespace tarvix::testing
