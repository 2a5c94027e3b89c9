// The dump reader: each leaf line format and its variants, the lines it
// skips, the damaged lines it refuses, which answers of a dump it keeps,
// and the bounds it keeps whatever the input.
#include <gtest/gtest.h>

#include <optional>

#include "dump_reader.h"
#include "support/processor_expectations.h"

namespace tarvix::testing {
namespace {

using replay::CpuidLeaf;

struct DumpReadResult {
    std::optional<replay::RecordedProcessor> processor;
    std::string error;
};

constexpr const char* leafZeroLine = "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69";

DumpReadResult read(const std::string& text) {
    replay::RecordedProcessor processor;
    replay::DumpError error;
    if (!replay::readDumpText(text.data(), text.size(), "dump", processor, error)) {
        return {std::nullopt, error.message};
    }
    return {processor, {}};
}

DumpReadResult readAfterLeafZero(const std::string& line) {
    return read(std::string(leafZeroLine) + "\n" + line + "\n");
}

bool operator==(const CpuidLeaf& a, const CpuidLeaf& b) {
    return a.eax == b.eax && a.ebx == b.ebx && a.ecx == b.ecx && a.edx == b.edx;
}

struct GoodLine {
    const char* line;
    uint32_t leaf;
    CpuidLeaf answer;
};

TEST(DumpReader, ReadsEveryLeafLineFormatAndItsVariants) {
    const CpuidLeaf leaf1{0x00A00F11, 0x0E100800, 0xFFFA3203, 0x178BFBFD};
    const GoodLine lines[] = {
        // AIDA64, InstLatx64 and --save.
        {"CPUID 00000001: 00A00F11-0E100800-FFFA3203-178BFBFD", 1, leaf1},
        {"CPUID 00000001 : 00A00F11-0E100800-FFFA3203-178BFBFD", 1, leaf1},
        {"CPUID 00000001\t:\t00A00F11-0E100800-FFFA3203-178BFBFD", 1, leaf1},
        {"CPUID 00000001:00A00F11-0E100800-FFFA3203-178BFBFD", 1, leaf1},
        {"CPUID 00000001 00a00f11-0e100800-fffa3203-178bfbfd", 1, leaf1},
        {"cpuid 0x00000001: 00A00F11-0E100800-FFFA3203-178BFBFD", 1, leaf1},
        {"  CPUID\t80000001   00000000-00000000-00000121-2c100000 [SL 00]", 0x80000001,
         {0, 0, 0x121, 0x2C100000}},
        {"CPUID 80000002: 20444D41-657A7952-2039206E-30303935 [AMD Ryzen 9 5900]", 0x80000002,
         {0x20444D41, 0x657A7952, 0x2039206E, 0x30303935}},
        // cpuid -r, with a sub-leaf and in the older form without one.
        {"   0x00000001 0x00: eax=0x00a00f11 ebx=0x0e100800 ecx=0xfffa3203 edx=0x178bfbfd", 1,
         leaf1},
        {"   0x00000001: eax=0x00a00f11 ebx=0x0e100800 ecx=0xfffa3203 edx=0x178bfbfd", 1, leaf1},
        {"0x80000008 0x00:\teax=0x00003030 ebx=0x00000000 ecx=0x0000700e edx=0x00000000",
         0x80000008, {0x3030, 0, 0x700E, 0}},
        // libcpuid.
        {"basic_cpuid[1]=00a00f11 0e100800 fffa3203 178bfbfd", 1, leaf1},
        {"ext_cpuid[29]=00000121 01c0003f 0000003f 00000000", 0x8000001D,
         {0x121, 0x01C0003F, 0x3F, 0}},
        // x86info.
        {"eax in: 0x00000001, eax = 00a00f11 ebx = 0e100800 ecx = fffa3203 edx = 178bfbfd", 1,
         leaf1},
        {"eax in: 0x00000004, ecx in: 0x00000000, eax = 00000001 ebx = 00000002 ecx = 00000003 "
         "edx = 00000004",
         4, {1, 2, 3, 4}},
        // Intel SDE.
        {"00000001 ******** => 00A00F11 0E100800 FFFA3203 178BFBFD", 1, leaf1},
        {"00000007 00000000 => 00000000 219C97A9 0040068C 00000010  # structured features", 7,
         {0, 0x219C97A9, 0x0040068C, 0x10}},
    };
    for (const GoodLine& good : lines) {
        const DumpReadResult dump = readAfterLeafZero(good.line);
        ASSERT_TRUE(dump.processor) << good.line << ": " << dump.error;
        EXPECT_EQ(leavesOf(*dump.processor).size(), 2u) << good.line;
        EXPECT_TRUE(dump.processor->answer(good.leaf) == good.answer) << good.line;
    }
}

TEST(DumpReader, SkipsHeadersOtherSubLeavesAndLeavesNothingReads) {
    const char* const lines[] = {
        "",
        "CPU 0:",
        "CPUID Manufacturer : AuthenticAMD",
        "CPUID CPU Name     : AMD-K6(tm) 3D processor",
        "CPUID Revision     : 00000570h",
        "CPUID Decade : 1990s",
        "CPUIDs 00000001: 00000000-00000000-00000000-00000000",
        "------[ CPUID Registers / Logical CPU #0 ]------",
        "CPUID Registers (CPU #1):",
        "version=0.6.2",
        "_________________ Logical CPU #0 _________________",
        "intel_fn4[1]=00000000 00000000 00000000 00000000",
        "x86info v1.31pre",
        "# Leaf     Subleaf     EAX      EBX      ECX      EDX",
        "00000001 ******** # => 00000000 00000000 00000000 00000000",
        "0 1 2 3",
        "CPUID 00000001: 00000001-00000002-00000003-00000004 [SL 01]",
        "   0x00000001 0x01: eax=0x1c004122 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000",
        "eax in: 0x00000001, ecx in: 0x00000001, eax = 00000001 ebx = 00000002 ecx = 00000003 "
        "edx = 00000004",
        "00000001 00000001 => 00000001 00000002 00000003 00000004",
        "basic_cpuid[2147483647]=00000001 00000002 00000003 00000004",
        "   0x40000000 0x00: eax=0x40000001 ebx=0x4b4d564b ecx=0x564b4d56 edx=0x0000004d",
    };
    for (const char* line : lines) {
        const DumpReadResult dump = readAfterLeafZero(line);
        ASSERT_TRUE(dump.processor) << line << ": " << dump.error;
        EXPECT_EQ(leavesOf(*dump.processor).size(), 1u) << line;
    }
}

struct BadLine {
    const char* line;
    const char* error;
};

TEST(DumpReader, NamesTheDamagedWordOfALeafLine) {
    const char* const leafNumber = "the leaf number is not eight hex digits";
    const BadLine lines[] = {
        {"CPUID 123456789: 00000000-00000000-00000000-00000000", leafNumber},
        {"CPUID 7: 00000000-00000001-00000002-00000003", leafNumber},
        {"CPUID 0x1: 00000000-00000001-00000002-00000003", leafNumber},
        {"CPUID 00000001: 00A00F11-0E100800-FFFA3203", "EDX is missing"},
        {"CPUID 00000001:", "EAX is missing"},
        {"CPUID 00000001: 00A00F11-E100800-FFFA3203-178BFBFD", "EBX is not eight hex digits"},
        {"CPUID 00000001: 00A00F11-0E100800-FFFA3203-178BFBFDA", "EDX is not eight hex digits"},
        {"CPUID 00000001: 00A00F11-0E100800-FFFA3203-178BFBFD-00000000",
         "an extra word after EDX"},
        {"CPUID 00000001: 00A00F11-0E100800-FFFA3203-178BFBFD [SL x]",
         "the sub-leaf after [SL is not hex digits and ]"},
        {"   0x123456789 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000000",
         leafNumber},
        {"   0x1 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000000", leafNumber},
        {"   0x00000001 0x00 eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000000",
         "expected a sub-leaf \"0xNN:\" or \":\" after the leaf"},
        {"   0x00000001 0x00: eax=0x00000001 ebx=0x00000002 ecx=0x00000003", "EDX is missing"},
        {"   0x00000001 0x00: eax=0x00000001 ecx=0x00000002 ebx=0x00000003 edx=0x00000004",
         "EBX is not eight hex digits"},
        {"   0x00000001 0x00: eax=0x1 ebx=0x00000002 ecx=0x00000003 edx=0x00000004",
         "EAX is not eight hex digits"},
        {"   0x00000001: eax=0x00000001 ebx=0x00000002 ecx=0x00000003 edx=0x00000004 eax=0x0",
         "an extra word after EDX"},
        {"basic_cpuid[x]=00000000 00000000 00000000 00000000",
         "expected a decimal index after \"[\""},
        {"basic_cpuid[1]00000000 00000000 00000000 00000000", "expected \"]=\" after the index"},
        {"basic_cpuid[4294967297]=00000000 00000000 00000000 00000000",
         "the index 4294967297 is out of range (at most 2147483647)"},
        {"ext_cpuid[2147483648]=00000000 00000000 00000000 00000000",
         "the index 2147483648 is out of range (at most 2147483647)"},
        {"ext_cpuid[1]=00a00f11 40000000", "ECX is missing"},
        {"basic_cpuid[1]=123456789 00000000 00000000 00000000", "EAX is not eight hex digits"},
        {"basic_cpuid[1]=00a00f11-0e100800-fffa3203-178bfbfd", "EAX is not eight hex digits"},
        {"basic_cpuid[1]=00000001 00000002 00000003 00000004 00000005", "an extra word after EDX"},
        {"eax in: 0x1, eax = 00000001 ebx = 00000002 ecx = 00000003 edx = 00000004",
         "the leaf number is not 0x and eight hex digits"},
        {"eax in: 0x00000001, eax = 00000001 ebx = 0002 ecx = 00000003 edx = 00000004",
         "EBX is not eight hex digits"},
        {"eax in: 0x00000001, eax = 00000001 ebx = 00000002 ecx = 00000003",
         "EDX is missing"},
        {"eax in: 0x00000004, ecx in: 1, eax = 00000001 ebx = 00000002 ecx = 00000003 "
         "edx = 00000004",
         "expected a sub-leaf \"0xNN,\" after \"ecx in:\""},
        {"1 ******** => 00000001 00000002 00000003 00000004", leafNumber},
        {"00000001 *** => 00000001 00000002 00000003 00000004",
         "the sub-leaf is not eight hex digits or ********"},
        {"00000001 ******** 00000001 => 00000002 00000003 00000004",
         "expected \"=>\" after the sub-leaf"},
        {"00000001 ******** => 00000001 00000002 00000003", "EDX is missing"},
        {"00000001 ******** => 00000001 00000002 0000003 00000004", "ECX is not eight hex digits"},
        {"00000001 ******** => 00000001 00000002 00000003 00000004 00000005",
         "an extra word after EDX"},
    };
    for (const BadLine& bad : lines) {
        const DumpReadResult dump = readAfterLeafZero(bad.line);
        EXPECT_FALSE(dump.processor) << bad.line;
        EXPECT_EQ(dump.error, std::string("dump:2: ") + bad.error) << bad.line;
    }
}

TEST(DumpReader, TakesTheFirstProcessorAndTheFirstAnswerOfEachLeaf) {
    const DumpReadResult dump = read(
        "CPU 0:\n"
        "   0x00000000 0x00: eax=0x0000000d ebx=0x68747541 ecx=0x444d4163 edx=0x69746e65\n"
        "   0x0000000d 0x00: eax=0x00000007 ebx=0x00000340 ecx=0x00000988 edx=0x00000000\n"
        "   0x0000000d 0x01: eax=0x0000000f ebx=0x00000340 ecx=0x00000000 edx=0x00000000\n"
        "CPUID 0000000D: 00000001-00000002-00000003-00000004 [SL 02]\n"
        "CPUID 0000000D: 00000001-00000002-00000003-00000004\n"
        "ext_cpuid[0]=80000008 00000000 00000000 00000000\n"
        "CPU 1:\n"
        "   0x00000000 0x00: eax=0x00000001 ebx=0x68747541 ecx=0x444d4163 edx=0x69746e65\n"
        "   0x00000001 0x00: eax=0x00a00f11 ebx=0x0e100800 ecx=0xfffa3203 edx=0x178bfbfd\n");
    ASSERT_TRUE(dump.processor) << dump.error;
    EXPECT_EQ(leavesOf(*dump.processor).size(), 3u);
    EXPECT_EQ(dump.processor->answer(0).eax, 0x0Du);
    EXPECT_TRUE(dump.processor->answer(0x0D) == (CpuidLeaf{7, 0x340, 0x988, 0}));
    EXPECT_EQ(dump.processor->answer(0x80000000).eax, 0x80000008u);
    // Not in the first processor's part of the dump: zeros.
    EXPECT_TRUE(dump.processor->answer(1) == (CpuidLeaf{}));
}

TEST(DumpReader, ReadsAByteOrderMarkAndEveryLineEnd) {
    const std::string lines[] = {leafZeroLine,
                                 "CPUID 00000001: 00000F13-00000000-00000000-3FEBFBFF",
                                 "CPUID 80000000: 80000004-00000000-00000000-00000000"};
    for (const char* marker : {"", "\xEF\xBB\xBF"}) {
        for (const char* end : {"\n", "\r\n", "\r"}) {
            std::string text = marker;
            for (const std::string& line : lines) {
                text += line + end + "# a comment" + end + end;
            }
            const DumpReadResult dump = read(text);
            ASSERT_TRUE(dump.processor) << dump.error;
            EXPECT_EQ(leavesOf(*dump.processor).size(), 3u);
            EXPECT_EQ(dump.processor->answer(1).edx, 0x3FEBFBFFu);
            // Line numbers count every kind of line end.
            EXPECT_EQ(read(text + "CPUID 00000002: 1-2-3-4").error,
                      "dump:10: EAX is not eight hex digits");
        }
    }
}

TEST(DumpReader, StartsEachProcessorAtItsLeafZero) {
    EXPECT_EQ(read("CPUID 00000001: 00A00F11-0E100800-FFFA3203-178BFBFD\n").error,
              "dump:1: leaf 00000001 comes before the processor's leaf 0");
    EXPECT_EQ(read("# cpuid -1 -r\n"
                   "   0x00000000 0x01: eax=0x00000001 ebx=0x00000002 ecx=0x00000003 "
                   "edx=0x00000004\n")
                  .error,
              "dump:2: a sub-leaf of leaf 00000000 comes before the processor's leaf 0");
    EXPECT_EQ(read("").error, "dump: no leaf 0 in the dump");
    EXPECT_EQ(read("CPUID Manufacturer : GenuineIntel\n").error, "dump: no leaf 0 in the dump");
}

TEST(DumpReader, RefusesALineLongerThan64KiBNamingIt) {
    const std::string longLine(64 * 1024 + 1, '#');
    EXPECT_EQ(read(std::string(leafZeroLine) + "\n" + longLine + "\n").error,
              "dump:2: a line longer than 65536 bytes");
    const std::string longest(64 * 1024, '#');
    EXPECT_EQ(read(std::string(leafZeroLine) + "\r\n" + longest + "\r\n").error, "");
}

TEST(DumpReader, NamesAFileItCannotOpenAndADirectory) {
    replay::RecordedProcessor processor;
    replay::DumpError error;
    EXPECT_FALSE(replay::readDumpFile("no/such/dump.txt", processor, error));
    EXPECT_EQ(std::string(error.message).rfind("no/such/dump.txt: cannot open it", 0), 0u)
        << error.message;
    EXPECT_FALSE(replay::readDumpFile(TARVIX_PROCESSOR_DIR, processor, error));
    EXPECT_EQ(std::string(error.message), TARVIX_PROCESSOR_DIR ": is a directory, not a dump");
}

}  // namespace
}  // namespace tarvix::testing
