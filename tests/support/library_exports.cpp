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

namespace {

// Loaded: nothing probed yet.
void expectNothingProbed(const LibraryExports& library) {
    EXPECT_EQ(*library.started, 0);
    EXPECT_EQ(*library.count, 0);
    EXPECT_EQ(*library.head, nullptr);
}

// What the library's probe decoded is what the stages in this process
// decode (ProcInfo and the list as they left them).
void expectSameDecodeAsTheStages(const LibraryExports& library, const DecodedRecord& fromLibrary) {
    EXPECT_EQ(*library.started, 1);
    expectSameDecode(fromLibrary, probedRecord());
}

// A replay measures the rate it was given on a processor with a counter, and
// none without; this processor measures some rate exactly when it has one.
void expectClockAsPlayed(const ProcInfoRec& loaded, const DecodedRecord& fromLibrary,
                         const PlayedProcessor& played) {
    const bool hasTsc = std::count(fromLibrary.caps.begin(), fromLibrary.caps.end(), "tsc") > 0;
    if (played.processor) {
        const double mhz = hasTsc ? played.mhz : 0.0;
        const volatile double ghz = mhz / 1000.0;
        EXPECT_EQ(loaded.mhz, mhz);
        EXPECT_EQ(loaded.ghz, mhz >= 1000.0 ? ghz : 0.0);
    } else {
        EXPECT_EQ(loaded.mhz > 0.0, hasTsc);
    }
}

// A name from the brand string points into the library's own record, at
// the place the stages' name points into theirs.
void expectNameInItsOwnRecord(const ProcInfoRec& loaded, const ProcInfoRec& record) {
    EXPECT_EQ(offsetInBrandString(loaded.modelName, record),
              offsetInBrandString(ProcInfo.modelName, ProcInfo));
}

// The list walked from its head and copied through getCap gives the stages'
// names, links and bits.
void expectTheStagesList(const LibraryExports& library) {
    std::vector<std::string> loadedNames;
    for (const ProcCap* entry = *library.head; entry != nullptr; entry = entry->next) {
        loadedNames.emplace_back(entry->name);
        const ProcCap copy = library.cap(entry->index);
        EXPECT_EQ(copy.next, entry->next);
        EXPECT_EQ(copy.bit, getCap(copy.index).bit);
    }
    EXPECT_EQ(loadedNames, capNames());
    EXPECT_EQ(*library.count, numCaps);
}

// Released, then started again: the life cycle through the real entry
// points; a replay measures afresh at every probe, as the real clock does.
void expectTheLifeCycle(const LibraryExports& library, const ProcInfoRec& loaded,
                        const DecodedRecord& fromLibrary, const PlayedProcessor& played) {
    ProcInfoRec* const info = library.info;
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
        library.probe();
        EXPECT_EQ(info->mhz, loaded.mhz);
        EXPECT_EQ(info->ghz, loaded.ghz);
        EXPECT_EQ(recordOf(*info, *library.head).caps, fromLibrary.caps);
        library.shutdown();
    }
}

}  // namespace

void expectProbeMatchesReplay(const LibraryExports& library, const PlayedProcessor& played) {
    ASSERT_TRUE(library.info && library.head && library.count && library.started && library.start &&
                library.probe && library.cap && library.shutdown && library.destroy);
    ASSERT_NE(library.info, &ProcInfo) << "the library's state must be its own";
    expectNothingProbed(library);

    library.probe();
    const ProcInfoRec loaded = *library.info;
    const DecodedRecord fromLibrary = recordOf(loaded, *library.head);
    // The same stages in this process, on the same processor, with a clock
    // that measures nothing.
    seam::Script same;
    same.processor = played.processor;
    same.time = seam::ScriptedTime{};
    seam::install(same);
    getCPUInfo();

    expectSameDecodeAsTheStages(library, fromLibrary);
    expectClockAsPlayed(loaded, fromLibrary, played);
    expectNameInItsOwnRecord(loaded, *library.info);
    expectTheStagesList(library);
    expectTheLifeCycle(library, loaded, fromLibrary, played);
}

}  // namespace tarvix::testing
