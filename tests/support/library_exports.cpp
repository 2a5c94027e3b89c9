#include "support/library_exports.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "support/environment.h"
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

namespace {

// -1 for a name elsewhere (static text) or none.
ptrdiff_t offsetInBrandString(const char* name, const ProcInfoRec& record) {
    const auto address = reinterpret_cast<uintptr_t>(name);
    const auto start = reinterpret_cast<uintptr_t>(record.brandString);
    return address >= start && address < start + sizeof record.brandString
               ? static_cast<ptrdiff_t>(address - start)
               : -1;
}

}  // namespace

PlayedProcessor playInReplayBuild(const PlayCase& play) {
    const std::string dump = processorFile(play.processor);
    setReplayEnvironment(dump.c_str(), play.mhz);
    return {loadProcessor(dump), play.mhz != nullptr ? atof(play.mhz) : 0.0};
}

void expectProbeMatchesReplay(const LibraryExports& library, const PlayedProcessor& played) {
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

    // The same stages in this process, on the same processor, with a clock
    // that measures nothing.
    seam::Script same;
    same.processor = played.processor;
    same.time = seam::ScriptedTime{};
    seam::install(same);
    getCPUInfo();

    EXPECT_EQ(*library.started, 1);
    const DecodedRecord fromLibrary = recordOf(loaded, *library.head);
    expectSameDecode(fromLibrary, probedRecord());
    const bool hasTsc = std::count(fromLibrary.caps.begin(), fromLibrary.caps.end(), "tsc") > 0;
    if (played.processor) {
        const double mhz = hasTsc ? played.mhz : 0.0;
        const volatile double ghz = mhz / 1000.0;
        EXPECT_EQ(loaded.mhz, mhz);
        EXPECT_EQ(loaded.ghz, mhz >= 1000.0 ? ghz : 0.0);
    } else {
        EXPECT_EQ(loaded.mhz > 0.0, hasTsc);
    }
    // A name from the brand string points into the library's own record.
    EXPECT_EQ(offsetInBrandString(loaded.modelName, *info), offsetInBrandString(ProcInfo.modelName, ProcInfo));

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

    if (played.processor) {
        // A replay measures afresh at every probe, as the real clock does.
        library.probe();
        EXPECT_EQ(info->mhz, loaded.mhz);
        EXPECT_EQ(info->ghz, loaded.ghz);
        EXPECT_EQ(recordOf(*info, *library.head).caps, fromLibrary.caps);
        library.shutdown();
    }
}

}  // namespace tarvix::testing
