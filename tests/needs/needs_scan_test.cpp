// The sweep over code bytes made by hand: which features each instruction
// needs, data among the code, bytes that end before an instruction does,
// and instructions that straddle the reader's window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instruction_scan.h"
#include "isa_sets.h"

namespace tarvix::needs {
namespace {

constexpr uint64_t base = 0x401000;

std::vector<FeatureUse> scan(const std::vector<uint8_t>& code, Machine machine = Machine::x86_64) {
    Binary binary;
    binary.machine = machine;
    binary.code.push_back({0, code.size(), base, 1});
    std::vector<FeatureUse> uses;
    std::string problem;
    EXPECT_TRUE(scanCode(MemoryBytes(code.data(), code.size()), binary, uses, problem)) << problem;
    return uses;
}

std::string namesOf(const std::vector<FeatureUse>& uses) {
    std::string names;
    for (const FeatureUse& use : uses) {
        names += (names.empty() ? "" : " ") + std::string(features::nameOf(use.feature));
    }
    return names;
}

TEST(NeedsScan, EachInstructionNeedsWhatItsVendorsManualSays) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        Machine machine;
        const char* features;
    };
    const Case cases[] = {
        {"vpaddd ymm0, ymm0, ymm1", {0xc5, 0xfd, 0xfe, 0xc1}, Machine::x86_64, "avx2"},
        {"VEX.128 vpclmulqdq", {0xc4, 0xe3, 0x79, 0x44, 0xc1, 0x00}, Machine::x86_64, "pclmulqdq avx"},
        {"VEX.256 vaesenc", {0xc4, 0xe2, 0x7d, 0xdc, 0xc1}, Machine::x86_64, "avx vaes"},
        {"EVEX.512 vaesenc", {0x62, 0xf2, 0x75, 0x48, 0xdc, 0xc2}, Machine::x86_64, "avx512f vaes"},
        {"EVEX.256 vpaddb", {0x62, 0xf1, 0x75, 0x28, 0xfc, 0xc2}, Machine::x86_64, "avx512bw avx512vl"},
        {"kmovw k1, k1", {0xc5, 0xf8, 0x90, 0xc1}, Machine::x86_64, "avx512f"},
        {"pavgb on MMX registers", {0x0f, 0xe0, 0xc1}, Machine::x86_64, "mmx sse"},
        {"fcmovb", {0xda, 0xc1}, Machine::x86_64, "fpu cmov"},
        {"cmpxchg16b", {0x48, 0x0f, 0xc7, 0x08}, Machine::x86_64, "cx16"},
        {"lzcnt", {0xf3, 0x0f, 0xbd, 0xc0}, Machine::x86_64, "abm"},
        {"lahf in 64-bit code", {0x9f}, Machine::x86_64, "lahf_lm"},
        {"lahf in 32-bit code", {0x9f}, Machine::i386, ""},
        {"cmpxchg8b in 32-bit code", {0x0f, 0xc7, 0x0e}, Machine::i386, "cx8"},
        {"syscall in 32-bit code", {0x0f, 0x05}, Machine::i386, "syscall"},
        {"syscall in 64-bit code", {0x0f, 0x05}, Machine::x86_64, ""},
        // Hint NOPs run everywhere.
        {"endbr64", {0xf3, 0x0f, 0x1e, 0xfa}, Machine::x86_64, ""},
        {"rdsspq", {0xf3, 0x48, 0x0f, 0x1e, 0xc8}, Machine::x86_64, ""},
        {"nop dword ptr [rax]", {0x0f, 0x1f, 0x00}, Machine::x86_64, ""},
        {"bnd jmp", {0xf2, 0xe9, 0, 0, 0, 0}, Machine::x86_64, ""},
        {"incsspq", {0xf3, 0x48, 0x0f, 0xae, 0xe8}, Machine::x86_64, "shstk"},
        // Bytes that end before the instruction does are no instruction.
        {"an EVEX prefix cut short", {0x90, 0x62, 0xf1, 0x7d, 0x48}, Machine::x86_64, ""},
        {"a VEX prefix cut short", {0xc5, 0xfd}, Machine::x86_64, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(namesOf(scan(c.code, c.machine)), c.features) << c.what;
    }
}

TEST(NeedsScan, DataAmongTheCodeIsSkippedAByteAtATime) {
    // PUSH ES, POP ES, PUSH CS: none exists in 64-bit mode; then popcnt rax,
    // rdi and a second one.
    const std::vector<FeatureUse> uses =
        scan({0x06, 0x07, 0x0e, 0xf3, 0x48, 0x0f, 0xb8, 0xc7, 0xf3, 0x48, 0x0f, 0xb8, 0xc7});
    ASSERT_EQ(namesOf(uses), "popcnt");
    EXPECT_EQ(uses[0].instructions, 2u);
    EXPECT_EQ(uses[0].first.address, base + 3);
    EXPECT_EQ(uses[0].first.section, 1u);
    EXPECT_EQ(uses[0].text, "popcnt rax, rdi");
}

TEST(NeedsScan, AnInstructionAcrossTheReadersWindowIsDecodedOnce) {
    // NOPs up to two bytes short of the first 1 MiB, then vpaddd ymm0,
    // ymm0, ymm1 across the boundary, then one more at the very end.
    std::vector<uint8_t> code((1u << 20) - 2, 0x90);
    for (int twice = 0; twice < 2; ++twice) {
        code.insert(code.end(), {0xc5, 0xfd, 0xfe, 0xc1});
    }
    const std::vector<FeatureUse> uses = scan(code);
    ASSERT_EQ(namesOf(uses), "avx2");
    EXPECT_EQ(uses[0].instructions, 2u);
    EXPECT_EQ(uses[0].first.address, base + (1u << 20) - 2);
    EXPECT_EQ(uses[0].text, "vpaddd ymm0, ymm0, ymm1");
}

TEST(NeedsScan, EveryIsaSetOfTheDecoderHasARow) {
    for (int set = 0; set <= ZYDIS_ISA_SET_MAX_VALUE; ++set) {
        EXPECT_TRUE(hasRow(static_cast<ZydisISASet>(set)))
            << ZydisISASetGetString(static_cast<ZydisISASet>(set));
    }
}

}  // namespace
}  // namespace tarvix::needs
