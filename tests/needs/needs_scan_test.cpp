// Code bytes made by hand: which features each instruction needs, what the
// code map follows from an entry point, what it takes as code in what is
// left and what as data, and the encodings older processors run as others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instruction_scan.h"
#include "isa_sets.h"

namespace tarvix::needs {
namespace {

constexpr uint64_t base = 0x401000;

// The code as one executable range at base; with an entry point there
// unless told otherwise; its functions told apart where the exports bound
// to are given.
CodeScan scanWhole(const std::vector<uint8_t>& code, Machine machine = Machine::x86_64,
                   bool entry = true, const std::vector<uint64_t>* boundExports = nullptr) {
    Binary binary;
    binary.machine = machine;
    binary.code.push_back({0, code.size(), base, 1});
    if (entry) {
        binary.peEntry = base;
    }
    CodeScan result;
    std::string problem;
    EXPECT_TRUE(scanCode(MemoryBytes(code.data(), code.size()), binary, boundExports, 1, result, problem)) << problem;
    return result;
}

std::vector<FeatureUse> scan(std::vector<uint8_t> code, Machine machine = Machine::x86_64) {
    code.push_back(0xc3);  // ret: where the entry point's flow ends
    return scanWhole(code, machine).uses;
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

TEST(NeedsScan, CodeIsFollowedFromTheEntryAndDataAfterItsReturnIsNot) {
    // call +6 (to the popcnt); ret; then a table that decodes as wrmsr and
    // vmwrite; then popcnt rax, rdi; ret.
    const std::vector<uint8_t> code{0xe8, 0x09, 0, 0, 0, 0xc3,
                                    0x0f, 0x30, 0x0f, 0x79, 0xc1, 0x0f, 0x79, 0xc1,
                                    0xf3, 0x48, 0x0f, 0xb8, 0xc7, 0xc3};
    const CodeScan result = scanWhole(code);
    ASSERT_EQ(namesOf(result.uses), "popcnt");
    EXPECT_EQ(result.uses[0].instructions, 1u);
    EXPECT_EQ(result.uses[0].required, 1u);
    EXPECT_EQ(result.uses[0].guessed, 0u);
    EXPECT_EQ(result.uses[0].first.address, base + 14);
    EXPECT_EQ(result.uses[0].first.section, 1u);
    EXPECT_EQ(result.uses[0].text, "popcnt rax, rdi");
    EXPECT_EQ(result.dataBytes, 8u);
}

TEST(NeedsScan, WhatNothingReachesIsCodeOnlyWhereItHoldsTogether) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        const char* features;
        uint64_t dataBytes;
    };
    const Case cases[] = {
        {"a function: vpaddd ymm0, ymm0, ymm1; ret", {0xc5, 0xfd, 0xfe, 0xc1, 0xc3}, "avx2", 0},
        {"no end: vpaddd and the range ends", {0xc5, 0xfd, 0xfe, 0xc1}, "", 4},
        {"a privileged instruction: wrmsr; ret", {0x0f, 0x30, 0xc3}, "", 3},
        {"a branch into the middle of an instruction: je +1; vpaddd; ret",
         {0x74, 0x01, 0xc5, 0xfd, 0xfe, 0xc1, 0xc3}, "", 7},
        {"a far displacement: vpaddd ymm0, ymm0, [rax+0x40000000]; ret",
         {0xc5, 0xfd, 0xfe, 0x80, 0, 0, 0, 0x40, 0xc3}, "", 9},
        // The next function boundary holds together; what is skipped on the
        // way there is data.
        {"data, NOP padding, then a function at 16",
         {0x0f, 0x30, 0x0f, 0x30, 0x0f, 0x30, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
          0xc5, 0xfd, 0xfe, 0xc1, 0xc3},
         "avx2", 16},
    };
    for (const Case& c : cases) {
        const CodeScan result = scanWhole(c.code, Machine::x86_64, false);
        EXPECT_EQ(namesOf(result.uses), c.features) << c.what;
        EXPECT_EQ(result.dataBytes, c.dataBytes) << c.what;
        for (const FeatureUse& use : result.uses) {
            EXPECT_EQ(use.guessed, use.instructions) << c.what;
        }
    }
}

// Code at base that takes the addresses of two functions, at 32 and 48,
// and stores them; each function is one instruction and a return.
std::vector<uint8_t> storing(const std::vector<uint8_t>& takes, const std::vector<uint8_t>& first,
                             const std::vector<uint8_t>& second) {
    std::vector<uint8_t> code = takes;
    code.resize(32, 0xcc);
    code.insert(code.end(), first.begin(), first.end());
    code.push_back(0xc3);
    code.resize(48, 0xcc);
    code.insert(code.end(), second.begin(), second.end());
    code.push_back(0xc3);
    return code;
}

TEST(NeedsScan, WhatASelectorStoresIsDispatchedWhereItChoosesAmongFeatures) {
    const std::vector<uint8_t> popcnt{0xf3, 0x0f, 0xb8, 0xc0}, avx2{0xc5, 0xfd, 0xfe, 0xc1};
    // lea rax, [rip+25] (32); lea rcx, [rip+34] (48); test edi, edi;
    // cmovnz rax, rcx; mov [rdi], rax; ret.
    const std::vector<uint8_t> chooses{0x48, 0x8d, 0x05, 25, 0, 0, 0, 0x48, 0x8d, 0x0d, 34, 0, 0, 0,
                                       0x85, 0xff, 0x48, 0x0f, 0x45, 0xc1, 0x48, 0x89, 0x07, 0xc3};
    // The same through a forward branch: lea rax, 32; test edi, edi; jz +7;
    // lea rax, [rip+25] (48); mov [rdi], rax; ret.
    const std::vector<uint8_t> branches{0x48, 0x8d, 0x05, 25, 0, 0, 0, 0x85, 0xff, 0x74, 0x07,
                                        0x48, 0x8d, 0x05, 30, 0, 0, 0, 0x48, 0x89, 0x07, 0xc3};
    // lea rax, 32; mov [rdi], rax; lea rax, 48; mov [rdi], rax; ret: the
    // second overwrites the first, as a table of methods is filled.
    const std::vector<uint8_t> overwrites{0x48, 0x8d, 0x05, 25, 0, 0, 0, 0x48, 0x89, 0x07,
                                          0x48, 0x8d, 0x05, 31, 0, 0, 0, 0x48, 0x89, 0x07, 0xc3};
    // lea rax, 32; call 48; mov [rdi], rax; ret: the call forgets rax.
    const std::vector<uint8_t> calls{0x48, 0x8d, 0x05, 25, 0, 0, 0, 0xe8, 36, 0, 0, 0,
                                     0x48, 0x89, 0x07, 0xc3};
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        uint64_t popcntRequired, avx2Required;
    };
    const Case cases[] = {
        {"one of two by cmov", storing(chooses, popcnt, avx2), 0, 0},
        {"one of two by a branch", storing(branches, popcnt, avx2), 0, 0},
        {"two stores one after the other", storing(overwrites, popcnt, avx2), 1, 1},
        {"an address a call forgets", storing(calls, popcnt, avx2), 1, 1},
        {"one of two that need the same", storing(chooses, avx2, avx2), 0, 2},
    };
    // Told apart as a library read for a program: the entry point its root.
    const std::vector<uint64_t> noExports;
    for (const Case& c : cases) {
        const CodeScan result = scanWhole(c.code, Machine::x86_64, true, &noExports);
        for (const FeatureUse& use : result.uses) {
            const bool isPopcnt = use.feature == featureId("popcnt");
            if (!isPopcnt && use.feature != featureId("avx2")) {
                continue;  // the selector's own cmov
            }
            EXPECT_EQ(use.required, isPopcnt ? c.popcntRequired : c.avx2Required)
                << c.what << ": " << features::nameOf(use.feature);
            EXPECT_EQ(use.required + use.dispatched, use.instructions) << c.what;
            EXPECT_EQ(use.unreached, 0u) << c.what;
        }
    }
}

TEST(NeedsScan, ALoopOfJumpsEnds) {
    // jmp to itself, and two jumps to each other.
    EXPECT_EQ(namesOf(scanWhole({0xeb, 0xfe}).uses), "");
    EXPECT_EQ(namesOf(scan({0x74, 0x02, 0xeb, 0xfc, 0xeb, 0xfa})), "");
}

TEST(NeedsScan, EncodingsThatOlderProcessorsRunAsOthersAreApart) {
    // tzcnt eax, ecx; lzcnt eax, ecx; endbr64; ret.
    const CodeScan result =
        scanWhole({0xf3, 0x0f, 0xbc, 0xc1, 0xf3, 0x0f, 0xbd, 0xc1, 0xf3, 0x0f, 0x1e, 0xfa, 0xc3});
    EXPECT_EQ(namesOf(result.uses), "abm");  // BSR's result differs: LZCNT stays needed
    ASSERT_EQ(result.olderEncodings.size(), 2u);
    EXPECT_STREQ(result.olderEncodings[0].instruction, "tzcnt");
    EXPECT_STREQ(result.olderEncodings[0].feature, "bmi1");
    EXPECT_STREQ(result.olderEncodings[0].because, "runs as bsf without it");
    EXPECT_EQ(result.olderEncodings[0].first.address, base);
    EXPECT_EQ(result.olderEncodings[0].text, "tzcnt eax, ecx");
    EXPECT_STREQ(result.olderEncodings[1].instruction, "endbr64");
    EXPECT_STREQ(result.olderEncodings[1].because, "runs as a nop without it");
}

TEST(NeedsScan, EveryIsaSetOfTheDecoderHasARow) {
    for (int set = 0; set <= ZYDIS_ISA_SET_MAX_VALUE; ++set) {
        EXPECT_TRUE(hasRow(static_cast<ZydisISASet>(set)))
            << ZydisISASetGetString(static_cast<ZydisISASet>(set));
    }
}

}  // namespace
}  // namespace tarvix::needs
