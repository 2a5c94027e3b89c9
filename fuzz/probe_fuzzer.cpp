// Probes a processor whose every answer comes from the input: the leaves the
// library reads, the counter and clock readings, and which allocation fails.
// Up to three probes run in a row, each optionally after a release or a
// restart, from the library's state as loaded. Whatever the answers, the
// record's text stays terminated within its fields, the display name points
// at text the library owns, and the list stays whole.
//
// Input, read front to back (bytes past the end read as zero), per probe:
//   1 byte   bit 0: lib_shutdown first; bit 1: lib_shutdown, then lib_start;
//            bit 2: a processor without the identification instruction
//   1 byte   the probe's allocation that fails, counted from 0; 80 and above: none
//   112 bytes  EAX, EBX, ECX, EDX (32-bit little endian) of each leaf in
//            probedLeaves, in that order
//   16 bytes two counter readings (64-bit)
//   16 bytes two clock readings (32-bit seconds, 32-bit microseconds)
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>

#include "intel_brand_names.h"
#include "recorded_processor.h"
#include "support/probed_leaves.h"
#include "support/test_seam.h"
#include "tarvix.h"

namespace {

using namespace tarvix;
namespace seam = tarvix::testing::seam;

// Every leaf the library reads gets answers from the input. A query for any
// other fails the run, so that a leaf the library starts to read gets fuzzed
// answers as well.
using tarvix::testing::probedLeaves;


constexpr int32_t maxEntriesPerProbe = 80;
constexpr int maxProbes = 3;

struct InputReader {
    const uint8_t* data;
    size_t size;

    bool exhausted() const { return size == 0; }

    template <typename T>
    T next() {
        T value{};
        const size_t taken = std::min(size, sizeof value);
        memcpy(&value, data, taken);
        data += taken;
        size -= taken;
        return value;
    }
};

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "probe: %s\n", what);
    abort();
}

void require(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

bool terminatedWithin(const char* field, size_t size) {
    return memchr(field, '\0', size) != nullptr;
}

// The display names the library keeps as static text: Intel's fallbacks.
bool isStaticName(const char* name) {
    return strcmp(name, spacedCeleronName) == 0 ||
           std::any_of(std::begin(intelBrandNames), std::end(intelBrandNames), [name](const char* known) {
               return known != nullptr && strcmp(name, known) == 0;
           });
}

void checkRecord(double mhzBefore, double ghzBefore) {
    require(terminatedWithin(ProcInfo.vendor, sizeof ProcInfo.vendor),
            "vendor is not terminated within its field");
    require(terminatedWithin(ProcInfo.brandString, sizeof ProcInfo.brandString),
            "brandString is not terminated within its field");
    const char* const name = ProcInfo.modelName;
    const char* const brand = ProcInfo.brandString;
    const bool inBrand = name >= brand && name < brand + sizeof ProcInfo.brandString;
    require(name == nullptr || inBrand || isStaticName(name),
            "modelName is neither null, inside brandString nor a static name");
    require(ProcInfo.mhz == mhzBefore || (isfinite(ProcInfo.mhz) && ProcInfo.mhz > 0.0),
            "mhz changed without a positive rate");
    require(ProcInfo.ghz == ghzBefore ||
                (ProcInfo.mhz >= 1000.0 && ProcInfo.ghz == ProcInfo.mhz / 1000.0),
            "ghz changed without a rate of 1000 MHz or more");
}

void checkList(int32_t entriesBefore) {
    require(numCaps >= entriesBefore && numCaps - entriesBefore <= maxEntriesPerProbe,
            "a probe appended more than 80 entries");
    int32_t index = 0;
    for (const ProcCap* entry = ProcCaps; entry != nullptr; entry = entry->next, ++index) {
        require(entry->index == index, "entry indices are not consecutive");
        require(entry->name != nullptr && entry->name[0] != '\0', "an entry has no name");
        require(entry->bit >= 0 && entry->bit <= 31, "an entry's bit is outside its word");
        require(index < numCaps, "the list is longer than numCaps");
    }
    require(index == numCaps, "the list is shorter than numCaps");
    require(getCap(numCaps).index == -1, "getCap found an entry past the list");
    require(seam::observed().blocksInUse == static_cast<size_t>(numCaps),
            "heap blocks in use are not the list's entries");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader input{data, size};

    // The library as loaded, and a seam that answers only from the input.
    destroy_caps();
    ProcInfo = ProcInfoRec{};
    libStarted = 0;
    seam::install();
    seam::script().time = seam::ScriptedTime{};

    for (int probe = 0; probe < maxProbes && (probe == 0 || !input.exhausted()); ++probe) {
        const auto before = input.next<uint8_t>();
        const auto failingAllocation = input.next<uint8_t>();
        replay::RecordedProcessor processor;
        for (const uint32_t leaf : probedLeaves) {
            replay::CpuidLeaf answer;
            answer.eax = input.next<uint32_t>();
            answer.ebx = input.next<uint32_t>();
            answer.ecx = input.next<uint32_t>();
            answer.edx = input.next<uint32_t>();
            processor.set(leaf, answer);
        }
        processor.hasIdentificationInstruction = (before & 4u) == 0;
        // The readings are consumed across probes in order, so a probe that
        // measures nothing leaves its readings to the next one.
        seam::ScriptedTime& time = *seam::script().time;
        for (int reading = 0; reading < 2; ++reading) {
            time.counter.push_back(input.next<uint64_t>());
        }
        for (int reading = 0; reading < 2; ++reading) {
            const auto seconds = input.next<int32_t>();
            const replay::ClockReading clock{seconds, input.next<int32_t>()};
            // The measurement warms the clock with a reading before each pair.
            time.clock.insert(time.clock.end(), 2, clock);
        }
        seam::script().processor = std::move(processor);
        if (failingAllocation < maxEntriesPerProbe) {
            seam::script().failingAllocations.insert(seam::observed().allocations +
                                                          failingAllocation);
        }

        // lib_start forgets the list without releasing it, so hosts release first.
        if ((before & 3u) != 0) {
            lib_shutdown();
        }
        if ((before & 2u) != 0) {
            lib_start();
        }
        const int32_t entriesBefore = numCaps;
        const double mhzBefore = ProcInfo.mhz;
        const double ghzBefore = ProcInfo.ghz;

        getCPUInfo();

        checkRecord(mhzBefore, ghzBefore);
        checkList(entriesBefore);
    }
    for (const uint32_t leaf : seam::observed().queriedLeaves) {
        require(std::find(std::begin(probedLeaves), std::end(probedLeaves), leaf) !=
                    std::end(probedLeaves),
                "the probe read a leaf the input does not answer");
    }

    destroy_caps();
    require(seam::observed().blocksInUse == 0, "the release left heap blocks in use");
    return 0;
}
