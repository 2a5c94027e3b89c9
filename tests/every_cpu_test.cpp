// tarvix-info's reading of every CPU on a simulated machine of 256 logical
// processors (the processor through the replay seam's live machine, the
// affinity and the system's files through the live system): each CPU read
// where it runs, the ones it cannot run on named, memory linear in the CPUs
// read, and what the files say.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "every_cpu.h"
#include "info.h"
#include "live_system.h"
#include "replay_seam.h"

namespace tarvix::testing {
namespace {

using platform::CpuidLeaf;

// 128 performance CPUs (0-127) then 128 efficient ones, two threads to a
// core, one package; leaf 4's L1d shared by 2 and L3 by all.
namespace simulated {

uint32_t current = 0;
std::vector<uint32_t> allowed;
// The affinity from the second question on, when a test changes it meanwhile.
std::optional<std::vector<uint32_t>> allowedLater;
size_t affinityAsked = 0;
uint32_t offline = UINT32_MAX;
// The CPUs work ran on, in turn.
std::vector<uint32_t> read;
std::map<std::string, std::string> files;

CpuidLeaf answer(uint32_t leaf, uint32_t subLeaf) {
    constexpr uint32_t hybridBit = 1u << 15;  // leaf 7 EDX
    constexpr uint32_t htt = 1u << 28;
    switch (leaf) {
        case 0:
            return {0x1A, 0x756E6547, 0x6C65746E, 0x49656E69};  // GenuineIntel
        case 1:
            return {0x000B0671, (current & 0xFF) << 24 | 0x00800800, 0, htt};
        case 4:
            return subLeaf == 0   ? CpuidLeaf{0x00004121, 0x02C0003F, 0x3F, 0}
                   : subLeaf == 1 ? CpuidLeaf{0x03FFC163, 0x02C0003F, 0xBFFF, 4}
                                  : CpuidLeaf{};
        case 7:
            return subLeaf == 0 ? CpuidLeaf{0, 0, 0, hybridBit} : CpuidLeaf{};
        case 0xB:
            return subLeaf == 0   ? CpuidLeaf{1, 2, 0x100, current}
                   : subLeaf == 1 ? CpuidLeaf{8, 256, 0x201, current}
                                  : CpuidLeaf{0, 0, subLeaf, current};
        case 0x1A:
            return {current < 128 ? 0x40000001u : 0x20000001u, 0, 0, 0};
        case 0x80000000u:
            return {0x80000000u, 0, 0, 0};
        default:
            return {};
    }
}

const replay::LiveMachine machine = {
    [] { return true; },
    answer,
    [] { return uint64_t{0}; },
    [](uint64_t&, uint64_t&) { return false; },
    [] { return uint64_t{0}; },
    [] { return replay::ClockReading{0, 0}; },
    [](uint32_t) {},
};

const info::LiveSystem system = {
    [](uint32_t* cpus, size_t capacity) {
        const std::vector<uint32_t>& now = affinityAsked++ > 0 && allowedLater ? *allowedLater : allowed;
        const size_t given = std::min(capacity, now.size());
        std::copy(now.begin(), now.begin() + given, cpus);
        return given;
    },
    [](const uint32_t* cpus, size_t count, void (*work)(void*, size_t), void* context, bool* ran) {
        for (size_t place = 0; place < count; ++place) {
            ran[place] = cpus[place] != offline;
            if (ran[place]) {
                current = cpus[place];
                work(context, place);
                read.push_back(current);
            }
        }
        return true;
    },
    [](const char* path, char* text, size_t capacity) {
        const auto file = files.find(path);
        if (file == files.end()) {
            return false;
        }
        snprintf(text, capacity, "%s", file->second.c_str());
        return true;
    },
    [] { return uint32_t{0}; },
    [](uint32_t) {},
};

void install(std::vector<uint32_t> cpus, uint32_t offlineCpu,
             std::map<std::string, std::string> systemFiles) {
    allowed = std::move(cpus);
    allowedLater.reset();
    affinityAsked = 0;
    offline = offlineCpu;
    files = std::move(systemFiles);
    read.clear();
    replay::useLiveMachine(machine);
    info::useLiveSystem(system);
}

}  // namespace simulated

std::string reportOfThisProcessor(bool json) {
    const char* arguments[] = {"tarvix-info", "--detail", "--no-clock", "--json"};
    std::ostringstream out;
    std::ostringstream err;
    const info::Console console{out, err, stdin, false, 80};
    EXPECT_EQ(info::run(json ? 4 : 3, arguments, console), 0) << err.str();
    return out.str();
}

nlohmann::json detailOfThisProcessor() {
    return nlohmann::json::parse(reportOfThisProcessor(true))["detail"];
}

std::vector<uint32_t> range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> numbers;
    for (uint32_t number = first; number <= last; ++number) {
        numbers.push_back(number);
    }
    return numbers;
}

class EveryCpu : public ::testing::Test {
protected:
    void TearDown() override { info::useLiveSystem(original_); }

private:
    const info::LiveSystem original_ = info::liveSystem();
};

TEST_F(EveryCpu, ReadsEachAllowedCpuWhereItRunsAndSaysWhatTheSystemAllows) {
    // CPUs 200-203 outside the affinity, CPU 77 gone offline.
    std::vector<uint32_t> allowed = range(0, 199);
    const std::vector<uint32_t> rest = range(204, 255);
    allowed.insert(allowed.end(), rest.begin(), rest.end());
    simulated::install(allowed, 77,
                       {{"/sys/devices/system/cpu/online", "0-255\n"},
                        {"/proc/self/cgroup", "0::/box/inner\n"},
                        {"/sys/fs/cgroup/box/cpu.max", "250000 100000\n"},
                        {"/sys/fs/cgroup/box/inner/cpu.max", "max 100000\n"},
                        {"/sys/devices/system/node/online", "0-1\n"},
                        {"/sys/devices/system/node/node0/cpulist", "0-127\n"},
                        {"/sys/devices/system/node/node1/cpulist", "128-255\n"},
                        {"/proc/cpuinfo", "processor\t: 0\nmicrocode\t: 0x2b000590\n"}});
    const nlohmann::json detail = detailOfThisProcessor();
    std::vector<uint32_t> readable = allowed;
    readable.erase(std::find(readable.begin(), readable.end(), 77));
    EXPECT_EQ(simulated::read, readable);

    EXPECT_EQ(detail["cpusRead"], 251);
    EXPECT_EQ(detail["cpusUsable"], (nlohmann::json{{"affinity", 252}, {"cgroup", 2.5}}));
    EXPECT_EQ(detail["numaNodes"], 2);
    EXPECT_EQ(detail["numaNodeCpus"], (nlohmann::json{{"0", "0-127"}, {"1", "128-255"}}));
    EXPECT_EQ(detail["microcode"], "0x2b000590");
    EXPECT_EQ(detail["differing"], nlohmann::json::array());
    EXPECT_EQ(detail["notes"],
              (nlohmann::json{"CPU 77 could not be run on (gone offline?): not read",
                              "CPUs 200-203 are online but outside this process's affinity: not read",
                              // /proc/cpuinfo holds processor 0 alone.
                              "neither the microcode/version file nor /proc/cpuinfo gives the "
                              "microcode revision of CPUs 1-199,204-255"}));
    const nlohmann::json& topology = detail["topology"];
    EXPECT_EQ(topology["countedFrom"], "cpus");
    EXPECT_EQ(topology["packages"], 1);
    EXPECT_EQ(topology["cores"], 126);
    EXPECT_EQ(topology["threadsPerCore"], 2);
    ASSERT_EQ(detail["coreTypes"].size(), 2u);
    EXPECT_EQ(detail["coreTypes"][0]["type"], "performance");
    EXPECT_EQ(detail["coreTypes"][0]["cores"], 64);
    EXPECT_EQ(detail["coreTypes"][0]["threads"], 127);
    EXPECT_EQ(detail["coreTypes"][1]["type"], "efficient");
    EXPECT_EQ(detail["coreTypes"][1]["cores"], 62);
    EXPECT_EQ(detail["coreTypes"][1]["threads"], 124);
    // L1d: one a core; L3: one for all.
    EXPECT_EQ(detail["caches"][0]["instances"], 126);
    EXPECT_EQ(detail["caches"][0]["cpusPerInstance"], 2);
    EXPECT_EQ(detail["caches"][1]["instances"], 1);
    EXPECT_EQ(detail["caches"][1]["cpusPerInstance"], 251);
}

TEST_F(EveryCpu, NamesTheCpusWhoseMicrocodeIsNotTheFirstCpus) {
    // CPUs 0-5 have the microcode/version file; CPU 6 lacks it, so
    // /proc/cpuinfo is read, its line for processor 0 not the file's, which
    // holds. CPU 7 is in its file alone, CPU 8 in neither (processor 8's
    // block has no microcode line).
    std::map<std::string, std::string> files = {
        {"/proc/cpuinfo", "processor\t: 0\nmicrocode\t: 0x2b000001\n\n"
                          "processor\t: 6\nmodel\t\t: 183\nmicrocode\t: 0x2b000591\n\n"
                          "processor\t: 8\nmodel\t\t: 183\n"},
        {"/sys/devices/system/cpu/cpu7/microcode/version", "0x2b000590\n"}};
    for (uint32_t cpu = 0; cpu < 6; ++cpu) {
        files["/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/microcode/version"] =
            cpu == 2 || cpu == 3 ? "0x2b000591\n" : cpu == 5 ? "0x2b000600\n" : "0x2b000590\n";
    }
    simulated::install(range(0, 8), UINT32_MAX, files);
    const nlohmann::json detail = detailOfThisProcessor();
    EXPECT_EQ(detail["microcode"], "0x2b000590");
    EXPECT_EQ(detail["microcodeDiffers"], (nlohmann::json{{"0x2b000591", "2-3,6"}, {"0x2b000600", "5"}}));
    const std::string notes = detail["notes"].dump();
    EXPECT_NE(notes.find("gives the microcode revision of CPUs 8\""), std::string::npos) << notes;
    EXPECT_NE(reportOfThisProcessor(false).find(
                  "0x2b000590 (CPUs 2-3,6: 0x2b000591, CPUs 5: 0x2b000600)\n"),
              std::string::npos);

    // All alike: nothing differs.
    for (uint32_t cpu = 0; cpu < 9; ++cpu) {
        files["/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/microcode/version"] = "0x2b000590\n";
    }
    simulated::install(range(0, 8), UINT32_MAX, files);
    EXPECT_EQ(detailOfThisProcessor()["microcodeDiffers"], nullptr);
}

TEST_F(EveryCpu, TheFactsAreOfTheCpusReadWhenTheAffinityChangesMeanwhile) {
    // The system's files are read while the CPUs are: here the affinity
    // grows from CPUs 0-3 to 0-7 in between.
    simulated::install(range(0, 3), UINT32_MAX, {{"/sys/devices/system/cpu/online", "0-7\n"}});
    simulated::allowedLater = range(0, 7);
    const nlohmann::json detail = detailOfThisProcessor();
    EXPECT_EQ(detail["cpusRead"], 8);
    EXPECT_EQ(detail["cpusUsable"]["affinity"], 8);
    EXPECT_EQ(detail["notes"].dump().find("outside this process's affinity"), std::string::npos)
        << detail["notes"];
}

TEST_F(EveryCpu, ReadsAVersionOneCgroupsQuotaWhereverItIsMounted) {
    // cgroup v1: the cpu controller's quota over its period, the tightest of
    // the cgroup and its parents; no quota is -1 (the kernel's
    // Documentation/scheduler/sched-bwc.rst).
    simulated::install(range(0, 3), UINT32_MAX,
                       {{"/proc/self/cgroup", "5:memory:/box\n4:cpu,cpuacct:/box/inner\n0::/\n"},
                        {"/sys/fs/cgroup/cpu,cpuacct/box/inner/cpu.cfs_quota_us", "-1\n"},
                        {"/sys/fs/cgroup/cpu,cpuacct/box/inner/cpu.cfs_period_us", "100000\n"},
                        {"/sys/fs/cgroup/cpu/box/cpu.cfs_quota_us", "150000\n"},
                        {"/sys/fs/cgroup/cpu/box/cpu.cfs_period_us", "100000\n"},
                        {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "300000\n"},
                        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}});
    EXPECT_EQ(detailOfThisProcessor()["cpusUsable"], (nlohmann::json{{"affinity", 4}, {"cgroup", 1.5}}));
}

TEST_F(EveryCpu, HoldsMemoryLinearInTheCpusRead) {
    simulated::install(range(0, 255), UINT32_MAX, {});
    replay::RecordedProcessors cpus;
    auto scratch = std::make_unique<replay::RecordedProcessor>();
    detail::RegisterState state;
    std::vector<uint32_t> allowed;
    ASSERT_TRUE(info::readEveryCpu(cpus, *scratch, state, allowed, info::LaterCpus::varyingLeaves));
    ASSERT_EQ(cpus.size(), 256u);
    const size_t answers = cpus.cpu(0).answers;
    // The store at most doubled: a few hundred bytes a CPU, not a whole
    // recorded processor (tens of KiB) each.
    EXPECT_LE(cpus.bytesHeld(),
              2 * 256 * (answers * sizeof(replay::RecordedLeaf) + sizeof(replay::RecordedCpu)));
    EXPECT_LT(cpus.bytesHeld(), 256 * sizeof(replay::RecordedProcessor) / 20);
}

// Every CPU's answers, in order.
std::vector<std::vector<uint32_t>> answersOf(const replay::RecordedProcessors& cpus) {
    std::vector<std::vector<uint32_t>> answers;
    for (size_t place = 0; place < cpus.size(); ++place) {
        answers.push_back({cpus.cpu(place).number});
        for (size_t at = 0; at < cpus.cpu(place).answers; ++at) {
            const replay::RecordedLeaf& leaf = cpus.answersOf(place)[at];
            answers.back().insert(answers.back().end(), {leaf.leaf, leaf.subLeaf, leaf.answer.eax,
                                                         leaf.answer.ebx, leaf.answer.ecx, leaf.answer.edx});
        }
    }
    return answers;
}

// The CPUs after the first read only the leaves that can differ, the rest
// taken from the first: each holds what it holds read whole, also when the
// first allowed CPU cannot be run on and the next one is read whole instead.
TEST_F(EveryCpu, LaterCpusHoldWhatTheyHoldReadWhole) {
    for (const uint32_t offline : {UINT32_MAX, 0u}) {
        std::vector<std::vector<uint32_t>> answers[2];
        const info::LaterCpus readings[2] = {info::LaterCpus::whole, info::LaterCpus::varyingLeaves};
        for (size_t reading = 0; reading < 2; ++reading) {
            simulated::install(range(0, 20), offline, {});
            replay::RecordedProcessors cpus;
            auto scratch = std::make_unique<replay::RecordedProcessor>();
            detail::RegisterState state;
            std::vector<uint32_t> allowed;
            ASSERT_TRUE(info::readEveryCpu(cpus, *scratch, state, allowed, readings[reading]));
            answers[reading] = answersOf(cpus);
        }
        EXPECT_EQ(answers[1], answers[0]) << "CPU " << offline << " offline";
        EXPECT_EQ(answers[1].size(), offline == 0 ? 20u : 21u);
    }
}

TEST_F(EveryCpu, OneAllowedCpuAndUnreadableFilesAnswerWhatCouldBeRead) {
    simulated::install({5}, UINT32_MAX, {});
    const nlohmann::json detail = detailOfThisProcessor();
    EXPECT_EQ(detail["cpusRead"], 1);
    EXPECT_EQ(detail["topology"]["countedFrom"], "leaves");
    EXPECT_EQ(detail["topology"]["packages"], nullptr);
    EXPECT_EQ(detail["cpusUsable"], (nlohmann::json{{"affinity", 1}, {"cgroup", nullptr}}));
    EXPECT_EQ(detail["numaNodes"], nullptr);
    EXPECT_EQ(detail["microcode"], nullptr);
    EXPECT_EQ(detail["microcodeDiffers"], nullptr);
    // Each file that could not be read is named.
    const std::string notes = detail["notes"].dump();
    for (const char* file : {"/sys/devices/system/cpu/online", "/proc/self/cgroup",
                             "/sys/devices/system/node/online", "/proc/cpuinfo"}) {
        EXPECT_NE(notes.find(file), std::string::npos) << file << " in " << notes;
    }
    EXPECT_EQ(detail["coreTypes"][0]["type"], "performance");
    EXPECT_EQ(detail["coreTypes"][0]["cores"], nullptr);
}

}  // namespace
}  // namespace tarvix::testing
