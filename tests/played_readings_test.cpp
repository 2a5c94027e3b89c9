// The live readings of real processors played through the seam: every CPU of
// each recorded processor in the tree (and of the whole machines' dumps kept
// beside the checkout, when there) answers with its recorded leaves, zeros
// for the rest, and is read as tarvix-info reads this machine. A reading that
// leaves leaves out must decode as the reading of every leaf does.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail_report.h"
#include "dump_reader.h"
#include "every_cpu.h"
#include "live_system.h"
#include "replay_seam.h"
#include "this_processor.h"

namespace tarvix::testing {
namespace {

using replay::RecordedProcessor;
using replay::RecordedProcessors;

// Every CPU of one dump, as the seam's machine and the live system: work
// started on a CPU runs where that CPU's leaves answer.
namespace played {

std::vector<std::unique_ptr<RecordedProcessor>> cpus;
size_t current = 0;

const replay::LiveMachine machine = {
    [] { return cpus[current]->hasIdentificationInstruction; },
    [](uint32_t leaf, uint32_t subLeaf) { return cpus[current]->answer(leaf, subLeaf); },
    [] { return uint64_t{0xE7}; },
    [](uint64_t&, uint64_t&) { return false; },
    [] { return uint64_t{0}; },
    [] { return replay::ClockReading{0, 0}; },
    [](uint32_t) {},
};

const info::LiveSystem system = {
    [](uint32_t* numbers, size_t capacity) {
        const size_t given = std::min(capacity, cpus.size());
        for (size_t place = 0; place < given; ++place) {
            numbers[place] = static_cast<uint32_t>(place);
        }
        return given;
    },
    [](const uint32_t* numbers, size_t count, void (*work)(void*, size_t), void* context, bool* ran) {
        for (size_t place = 0; place < count; ++place) {
            current = numbers[place];
            work(context, place);
            ran[place] = true;
        }
        current = 0;
        return true;
    },
    [](const char*, char*, size_t) { return false; },
    [] { return uint32_t{0}; },
    [](uint32_t) {},
};

void install(const RecordedProcessors& dump) {
    cpus.clear();
    for (size_t place = 0; place < dump.size(); ++place) {
        cpus.push_back(std::make_unique<RecordedProcessor>());
        dump.load(place, *cpus.back());
    }
    current = 0;
    replay::useLiveMachine(machine);
    info::useLiveSystem(system);
}

}  // namespace played

// The whole machines' dumps (every leaf each CPU answers), when they are
// there.
const std::string wholeMachines = TARVIX_SHARED_CPUID_DIR;

// The recorded processors of the tree (readings/ holds those under
// hypervisors), and the whole machines' dumps. The tree's others hold just
// the leaves their tests need: an absent leaf decodes otherwise than one a
// processor answers with zeros.
std::vector<std::string> recordedDumps() {
    std::vector<std::string> paths;
    const std::string tree = TARVIX_SOURCE_DIR "/tests";
    for (const std::string& folder : {tree + "/processors", tree + "/dumps", tree + "/fleet",
                                      tree + "/detail/processors", tree + "/detail/recent",
                                      tree + "/detail/machines", tree + "/readings",
                                      wholeMachines}) {
        if (folder.empty() || !std::filesystem::is_directory(folder)) {
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// --detail's JSON of the CPUs, the first decoded with the register state.
std::string detailJsonOf(const RecordedProcessors& cpus, const detail::RegisterState& state) {
    auto first = std::make_unique<RecordedProcessor>();
    cpus.load(0, *first);
    detail::Detail decoded = detail::decodeDetail(*first, state);
    const info::CpuSurvey survey = info::surveyCpus(cpus, decoded);
    info::applySurvey(survey, decoded);
    return info::detailJson(decoded, std::nullopt, {survey, nullptr});
}

// The "detail" JSON of a detail alone, its caches as they are, and of what
// detail::decodeDetail makes of one processor's leaves.
std::string detailJsonOf(const detail::Detail& decoded) {
    info::CpuSurvey itsOwn;
    for (const detail::Cache& cache : decoded.caches) {
        itsOwn.caches.push_back({cache, std::nullopt});
    }
    return info::detailJson(decoded, std::nullopt, {itsOwn, nullptr});
}

std::string detailJsonOf(const RecordedProcessor& processor, const detail::RegisterState& state) {
    return detailJsonOf(detail::decodeDetail(processor, state));
}

class PlayedReadings : public ::testing::Test {
protected:
    void TearDown() override {
        replay::useLiveMachine(replay::realMachine());
        info::useLiveSystem(original_);
    }

    // Each dump that reads, with its CPUs played; at least one of them.
    template <typename Check>
    void forEachPlayedDump(Check check) {
        size_t dumps = 0;
        for (const std::string& path : recordedDumps()) {
            RecordedProcessors recorded;
            auto scratch = std::make_unique<RecordedProcessor>();
            replay::DumpError error;
            if (!replay::readDumpCpusFile(path.c_str(), recorded, *scratch, error)) {
                continue;  // the fleet's damaged dump
            }
            ++dumps;
            played::install(recorded);
            check(path, recorded);
        }
        EXPECT_GT(dumps, 30u);
    }

private:
    const info::LiveSystem original_ = info::liveSystem();
};

TEST_F(PlayedReadings, AWholeMachineReadWholeDecodesAsItsDump) {
    if (wholeMachines.empty()) {
        GTEST_SKIP() << "no dumps of whole machines here";
    }
    forEachPlayedDump([](const std::string& path, const RecordedProcessors& recorded) {
        if (path.rfind(wholeMachines, 0) != 0) {
            return;
        }
        RecordedProcessors read;
        auto scratch = std::make_unique<RecordedProcessor>();
        detail::RegisterState state;
        std::vector<uint32_t> allowed;
        ASSERT_TRUE(info::readEveryCpu(read, *scratch, state, allowed, info::LaterCpus::whole)) << path;
        ASSERT_EQ(read.size(), recorded.size()) << path;
        EXPECT_EQ(detailJsonOf(read, state), detailJsonOf(recorded, state)) << path;
    });
}

// The detail library's reading of each CPU asks only for the leaves the
// decoders look up: a gate that hides a leaf a decoder reads, or a lookup
// the reading does not follow, decodes otherwise than the whole reading.
TEST_F(PlayedReadings, TheDecodedLeavesOfEachCpuDecodeAsTheWholeReading) {
    forEachPlayedDump([](const std::string& path, const RecordedProcessors& recorded) {
        auto whole = std::make_unique<RecordedProcessor>();
        auto decoded = std::make_unique<RecordedProcessor>();
        for (size_t place = 0; place < recorded.size(); ++place) {
            played::current = place;
            detail::RegisterState wholeState;
            detail::RegisterState decodedState;
            detail::Detail decodedDetail;
            ASSERT_TRUE(reading::readThisProcessor(*whole, wholeState)) << path;
            ASSERT_TRUE(reading::readDecodedLeaves(*decoded, decodedState, decodedDetail)) << path;
            EXPECT_LE(decoded->size(), whole->size()) << path;
            const std::string expected = detailJsonOf(*whole, wholeState);
            EXPECT_EQ(detailJsonOf(*decoded, decodedState), expected) << path << " CPU " << place;
            EXPECT_EQ(detailJsonOf(decodedDetail), expected) << path << " CPU " << place;
        }
    });
}

// tarvix-info's live reading asks the CPUs after the first only for the
// leaves that can differ between CPUs: the survey of every CPU (topology
// from the APIC IDs, core types, caches, the features that differ) must be
// what the reading of every leaf of every CPU gives.
TEST_F(PlayedReadings, EveryCpuReadForItsVaryingLeavesSurveysAsReadWhole) {
    size_t machines = 0;
    forEachPlayedDump([&machines](const std::string& path, const RecordedProcessors& recorded) {
        if (recorded.size() < 2) {
            return;
        }
        ++machines;
        std::string surveyed[2];
        const info::LaterCpus readings[2] = {info::LaterCpus::whole, info::LaterCpus::varyingLeaves};
        for (size_t reading = 0; reading < 2; ++reading) {
            RecordedProcessors read;
            auto scratch = std::make_unique<RecordedProcessor>();
            detail::RegisterState state;
            std::vector<uint32_t> allowed;
            ASSERT_TRUE(info::readEveryCpu(read, *scratch, state, allowed, readings[reading])) << path;
            ASSERT_EQ(read.size(), recorded.size()) << path;
            surveyed[reading] = detailJsonOf(read, state);
        }
        EXPECT_EQ(surveyed[1], surveyed[0]) << path;
    });
    EXPECT_GE(machines, 3u);
}

// A made-up Intel whose leaves 4, 0xB and 0x1F each list 63 sub-leaves,
// more than the detail library's reading holds while it decodes: it reads
// every leaf instead, and decodes as the whole reading does.
TEST_F(PlayedReadings, LookupsBeyondWhatTheDecodedReadingHoldsReadWhole) {
    RecordedProcessor manyLists;
    manyLists.set(0, 0, {0x1F, 0x756E6547, 0x6C65746E, 0x49656E69});  // GenuineIntel
    manyLists.set(1, 0, {0x000906EA, 0, 0, 0});
    for (uint32_t subLeaf = 0; subLeaf < 63; ++subLeaf) {
        manyLists.set(4, subLeaf, {0x121, 0x01C0003F, 0x3F, 0});  // a data cache each
        manyLists.set(0xB, subLeaf, {0, 0, 0x100 | subLeaf, 0});   // SMT levels of no CPUs
        manyLists.set(0x1F, subLeaf, {0, 0, 0x100 | subLeaf, 0});
    }
    RecordedProcessors machine;
    ASSERT_TRUE(machine.append(0, manyLists));
    played::install(machine);
    auto whole = std::make_unique<RecordedProcessor>();
    auto decoded = std::make_unique<RecordedProcessor>();
    detail::RegisterState wholeState;
    detail::RegisterState decodedState;
    detail::Detail decodedDetail;
    ASSERT_TRUE(reading::readThisProcessor(*whole, wholeState));
    ASSERT_TRUE(reading::readDecodedLeaves(*decoded, decodedState, decodedDetail));
    EXPECT_EQ(decoded->size(), whole->size());
    EXPECT_EQ(detailJsonOf(decodedDetail), detailJsonOf(*whole, wholeState));
}

}  // namespace
}  // namespace tarvix::testing
