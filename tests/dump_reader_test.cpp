// The dump reader: each leaf line format, the lines it skips, the lines it
// refuses, and which answers of a dump it keeps.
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

bool operator==(const CpuidLeaf& a, const CpuidLeaf& b) {
    return a.eax == b.eax && a.ebx == b.ebx && a.ecx == b.ecx && a.edx == b.edx;
}

struct GoodLine {
    const char* line;
    uint32_t leaf;
    CpuidLeaf answer;
};

TEST(DumpReader, ReadsEveryLeafLineFormat) {
    const GoodLine lines[] = {
        {"CPUID 00000001: 00A00F11-0E100800-FFFA3203-178BFBFD", 1,
         {0x00A00F11, 0x0E100800, 0xFFFA3203, 0x178BFBFD}},
        {"  CPUID\t80000001   00000000-00000000-00000121-2c100000 [SL 00]\r", 0x80000001,
         {0, 0, 0x121, 0x2C100000}},
        {"CPUID 7: 0-1-2-3", 7, {0, 1, 2, 3}},
        {"   0x00000001 0x00: eax=0x00a00f11 ebx=0x0e100800 ecx=0xfffa3203 edx=0x178bfbfd", 1,
         {0x00A00F11, 0x0E100800, 0xFFFA3203, 0x178BFBFD}},
        {"0x80000008 0x00:\teax=0x00003030 ebx=0x0 ecx=0x0000700e edx=0x00000000\r", 0x80000008,
         {0x3030, 0, 0x700E, 0}},
        {"basic_cpuid[1]=00a00f11 0e100800 fffa3203 178bfbfd", 1,
         {0x00A00F11, 0x0E100800, 0xFFFA3203, 0x178BFBFD}},
        {"ext_cpuid[1]=00a00f11 40000000 004003f3 2fd3fbfd\r", 0x80000001,
         {0x00A00F11, 0x40000000, 0x004003F3, 0x2FD3FBFD}},
        {"ext_cpuid[29]=00000121 01c0003f 0000003f 00000000", 0x8000001D,
         {0x121, 0x01C0003F, 0x3F, 0}},
    };
    for (const GoodLine& good : lines) {
        const DumpReadResult dump = read(std::string(leafZeroLine) + "\n" + good.line + "\n");
        ASSERT_TRUE(dump.processor) << good.line << ": " << dump.error;
        EXPECT_EQ(leavesOf(*dump.processor).size(), 2u) << good.line;
        EXPECT_TRUE(dump.processor->answer(good.leaf) == good.answer) << good.line;
    }
}

TEST(DumpReader, SkipsHeadersAndOtherSubLeaves) {
    const char* const lines[] = {
        "",
        "CPU 0:",
        "CPUID Manufacturer : AuthenticAMD",
        "CPUID CPU Name     : AMD-K6(tm) 3D processor",
        "CPUID Revision     : 00000570h",
        "CPUIDs 00000001: 0-0-0-0",
        "version=0.6.2",
        "_________________ Logical CPU #0 _________________",
        "intel_fn4[0]=00000000 00000000 00000000 00000000",
        "   0x00000004 0x01: eax=0x1c004122 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000",
        "0 1 2 3",
    };
    for (const char* line : lines) {
        const DumpReadResult dump = read(std::string(leafZeroLine) + "\n" + line + "\n");
        ASSERT_TRUE(dump.processor) << line << ": " << dump.error;
        EXPECT_EQ(leavesOf(*dump.processor).size(), 1u) << line;
    }
}

struct BadLine {
    const char* line;
    const char* error;
};

TEST(DumpReader, NamesTheLineThatStartsAsALeafButDoesNotParse) {
    const char* const keywordWords = "expected four hex words EAX-EBX-ECX-EDX";
    const char* const rawSubLeaf = "expected a sub-leaf \"0xNN:\" after the leaf";
    const char* const rawRegisters =
        "expected eax=0x... ebx=0x... ecx=0x... edx=0x... after the sub-leaf";
    const char* const libcpuidIndex = "expected a decimal index below 2147483648 and \"]=\"";
    const char* const libcpuidWords = "expected four hex words EAX EBX ECX EDX after \"=\"";
    const BadLine lines[] = {
        {"CPUID 123456789: 0-0-0-0", "expected a leaf number of up to 8 hex digits after CPUID"},
        {"CPUID 00000001: 00A00F11-0E100800-FFFA3203", keywordWords},
        {"CPUID 00000001: 00A00F11 0E100800 FFFA3203 178BFBFD", keywordWords},
        {"CPUID 00000001: 00A00F11-0E100800-FFFA3203-178BFBFDA", keywordWords},
        {"CPUID 00000001:", keywordWords},
        {"   0x123456789 0x00: eax=0x0 ebx=0x0 ecx=0x0 edx=0x0",
         "expected a leaf number of up to 8 hex digits after 0x"},
        {"   0x00000001: eax=0x0 ebx=0x0 ecx=0x0 edx=0x0", rawSubLeaf},
        {"   0x00000001 0x00 eax=0x0 ebx=0x0 ecx=0x0 edx=0x0", rawSubLeaf},
        {"   0x00000001 0x00: eax=0x1 ebx=0x2 ecx=0x3", rawRegisters},
        {"   0x00000001 0x00: eax=0x1 ecx=0x2 ebx=0x3 edx=0x4", rawRegisters},
        {"   0x00000001 0x00: eax=1 ebx=2 ecx=3 edx=4", rawRegisters},
        {"basic_cpuid[x]=0 0 0 0", libcpuidIndex},
        {"basic_cpuid[1]0 0 0 0", libcpuidIndex},
        {"ext_cpuid[2147483648]=0 0 0 0", libcpuidIndex},
        {"ext_cpuid[1]=00a00f11 40000000", libcpuidWords},
        {"basic_cpuid[1]=123456789 0 0 0", libcpuidWords},
        {"basic_cpuid[1]=00a00f11-0e100800-fffa3203-178bfbfd", libcpuidWords},
    };
    for (const BadLine& bad : lines) {
        const DumpReadResult dump = read(std::string(leafZeroLine) + "\n" + bad.line + "\n");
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

TEST(DumpReader, RefusesADumpWithoutLeafZero) {
    EXPECT_EQ(read("CPUID 00000001: 00A00F11-0E100800-FFFA3203-178BFBFD\n").error,
              "dump: no leaf 0 in the dump");
    EXPECT_EQ(read("").error, "dump: no leaf 0 in the dump");
    EXPECT_EQ(read("sub-leaves only\n   0x00000000 0x01: eax=0x1 ebx=0x2 ecx=0x3 edx=0x4\n").error,
              "dump: no leaf 0 in the dump");
}

TEST(DumpReader, NamesAFileItCannotOpen) {
    replay::RecordedProcessor processor;
    replay::DumpError error;
    EXPECT_FALSE(replay::readDumpFile("no/such/dump.txt", processor, error));
    EXPECT_EQ(std::string(error.message).rfind("no/such/dump.txt: cannot open it", 0), 0u)
        << error.message;
}

}  // namespace
}  // namespace tarvix::testing
