// The dump reader over every logical processor of a dump: the section
// headers that number them, a one-CPU dump read as before, the CPUs left out
// (and named) when a section cannot be read, and the bounds on the CPUs held.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "dump_reader.h"
#include "support/processor_expectations.h"

namespace tarvix::testing {
namespace {

struct CpusRead {
    std::unique_ptr<replay::RecordedProcessors> cpus = std::make_unique<replay::RecordedProcessors>();
    bool read = false;
    std::string error;

    std::vector<uint32_t> numbers() const {
        std::vector<uint32_t> numbers;
        for (size_t place = 0; place < cpus->size(); ++place) {
            numbers.push_back(cpus->cpu(place).number);
        }
        return numbers;
    }
    std::vector<std::string> notes() const {
        std::vector<std::string> notes;
        for (size_t place = 0; place < cpus->notes(); ++place) {
            notes.emplace_back(cpus->noteAt(place));
        }
        return notes;
    }
};

CpusRead readCpus(const std::string& text) {
    CpusRead result;
    auto scratch = std::make_unique<replay::RecordedProcessor>();
    replay::DumpError error;
    result.read = replay::readDumpCpusText(text.data(), text.size(), "dump", *result.cpus,
                                           *scratch, error);
    result.error = error.message;
    return result;
}

std::string aidaCpu(unsigned number, unsigned apicId) {
    char text[400];
    snprintf(text, sizeof text,
             "------[ CPUID Registers / Logical CPU #%u ]------\n\n"
             "allcpu: Package 0 / Core %u / Thread 0: Valid\n\n"
             "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69 [GenuineIntel]\n"
             "CPUID 00000001: 000B0671-%02X800800-7FFAFBFF-BFEBFBFF\n\n",
             number, number, apicId);
    return text;
}

TEST(DumpCpus, EachFormatsSectionsAreItsCpusNumberedByTheirHeaders) {
    const struct {
        const char* what;
        std::string text;
        std::vector<uint32_t> numbers;
    } cases[] = {
        {"AIDA64 and InstLatx64", aidaCpu(0, 0) + aidaCpu(1, 1) + aidaCpu(16, 64), {0, 1, 16}},
        {"cpuid -r",
         "CPU 0:\n   0x00000000 0x00: eax=0x00000001 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
         "CPU 3:\n   0x00000000 0x00: eax=0x00000001 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n",
         {0, 3}},
        {"libcpuid",
         "_________________ Logical CPU #2 _________________\n"
         "basic_cpuid[0]=00000001 756e6547 6c65746e 49656e69\n"
         "_________________ Logical CPU #5 _________________\n"
         "basic_cpuid[0]=00000001 756e6547 6c65746e 49656e69\n",
         {2, 5}},
        {"no headers: numbered in order",
         "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n"
         "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n",
         {0, 1}},
    };
    for (const auto& [what, text, numbers] : cases) {
        const CpusRead read = readCpus(text);
        ASSERT_TRUE(read.read) << what << ": " << read.error;
        EXPECT_EQ(read.numbers(), numbers) << what;
        EXPECT_EQ(read.notes(), std::vector<std::string>{}) << what;
    }
}

TEST(DumpCpus, AOneCpuDumpReadsAsTheFirstProcessorReads) {
    for (const std::string& path : processorFiles()) {
        const replay::RecordedProcessor expected = loadProcessor(path);
        replay::RecordedProcessors cpus;
        auto first = std::make_unique<replay::RecordedProcessor>();
        replay::DumpError error;
        ASSERT_TRUE(replay::readDumpCpusFile(path.c_str(), cpus, *first, error)) << error.message;
        ASSERT_GE(cpus.size(), 1u) << path;
        cpus.load(0, *first);
        ASSERT_EQ(first->size(), expected.size()) << path;
        for (size_t at = 0; at < expected.size(); ++at) {
            const replay::RecordedLeaf& got = (*first)[at];
            const replay::RecordedLeaf& want = expected[at];
            EXPECT_TRUE(got.leaf == want.leaf && got.subLeaf == want.subLeaf &&
                        memcmp(&got.answer, &want.answer, sizeof got.answer) == 0)
                << path << " at " << at;
        }
    }
}

TEST(DumpCpus, ALaterCpuThatCannotBeReadIsLeftOutAndNamed) {
    const std::string damaged = aidaCpu(0, 0) + aidaCpu(1, 1) +
                                "------[ CPUID Registers / Logical CPU #2 ]------\n"
                                "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n"
                                "CPUID 00000001: 000B0671-02800800-7FFAFBFF\n" +
                                aidaCpu(3, 3);
    const CpusRead read = readCpus(damaged);
    ASSERT_TRUE(read.read) << read.error;
    EXPECT_EQ(read.numbers(), (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(read.notes(), std::vector<std::string>{"dump:17: EDX is missing: CPU 2 left out"});

    // A fault in the lines themselves ends the reading where it is.
    const std::string nul("CPUID 00000002: \0\n", 18);
    const CpusRead cut = readCpus(aidaCpu(0, 0) + aidaCpu(1, 1) + nul + aidaCpu(2, 2));
    ASSERT_TRUE(cut.read) << cut.error;
    EXPECT_EQ(cut.numbers(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(cut.notes(), (std::vector<std::string>{"dump:15: a NUL byte in the line",
                                                     "dump: CPU 1 and any after it not read"}));

    // The first CPU's damage is the dump's error, as it always was.
    const CpusRead first = readCpus("CPUID 00000000: 00000001-756E6547-6C65746E\n" + aidaCpu(1, 1));
    EXPECT_FALSE(first.read);
    EXPECT_EQ(first.error, "dump:1: EDX is missing");
    EXPECT_EQ(first.cpus->size(), 0u);
}

TEST(DumpCpus, TenThousandSectionsHoldAtMostTheCpusOneMachineHasInLinearMemory) {
    std::string many;
    for (unsigned number = 0; number < 10000; ++number) {
        many += "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n"
                "CPUID 00000001: 000B0671-00800800-7FFAFBFF-BFEBFBFF\n";
    }
    const CpusRead read = readCpus(many);
    ASSERT_TRUE(read.read) << read.error;
    EXPECT_EQ(read.cpus->size(), replay::RecordedProcessors::mostCpus);
    ASSERT_EQ(read.notes().size(), 1u);
    EXPECT_NE(read.notes()[0].find("more than 8192 CPU sections: the rest are not read"),
              std::string::npos)
        << read.notes()[0];
    // Two answers a CPU, the store at most doubled: nothing like a whole
    // recorded processor per CPU.
    const size_t perCpu = 2 * sizeof(replay::RecordedLeaf) + sizeof(replay::RecordedCpu);
    EXPECT_LE(read.cpus->bytesHeld(), 2 * replay::RecordedProcessors::mostCpus * perCpu);
}

}  // namespace
}  // namespace tarvix::testing
