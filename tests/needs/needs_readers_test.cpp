// The ELF and PE readers on damaged files: each refused with its reason,
// never read past its end. The ELF cases start from this test program's own
// file, the PE cases from images built here.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "needs.h"
#include "pe_builder.h"
#include "pe_code_starts.h"

namespace tarvix::needs {
namespace {

using testing::buildPe;
using testing::PeShape;

std::vector<uint8_t> ownFile() {
    std::ifstream file("/proc/self/exe", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void put(std::vector<uint8_t>& bytes, size_t at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

bool wide(const std::vector<uint8_t>& elf) {
    return elf[4] == 2;
}

// The header of the first executable section.
size_t firstCodeSection(const std::vector<uint8_t>& elf) {
    const uint64_t sections = wide(elf) ? le64(&elf[40]) : le32(&elf[32]);
    const size_t size = le16(&elf[wide(elf) ? 58 : 46]);
    for (size_t at = sections;; at += size) {
        const uint64_t flags = wide(elf) ? le64(&elf[at + 8]) : le32(&elf[at + 8]);
        if (flags & 0x4) {
            return at;
        }
    }
}

std::string problemWith(const std::vector<uint8_t>& bytes) {
    FileNeeds needs;
    std::string problem;
    EXPECT_FALSE(findNeeds(MemoryBytes(bytes.data(), bytes.size()), 1, needs, problem));
    return problem;
}

TEST(NeedsReaders, ReadThisTestProgramsOwnCodeAndSymbols) {
    const std::vector<uint8_t> elf = ownFile();
    ASSERT_GT(elf.size(), 64u);
    Binary binary;
    std::string problem;
    ASSERT_TRUE(readBinary(MemoryBytes(elf.data(), elf.size()), binary, problem)) << problem;
    EXPECT_EQ(binary.format, sizeof(void*) == 8 ? Format::elf64 : Format::elf32);
    EXPECT_FALSE(binary.code.empty());
    EXPECT_TRUE(binary.elfSymbols.has_value());
}

// A sparse file of more than 4 GiB: this test program at its start, and
// (in a 64-bit ELF file) its code moved past 4 GiB, then claimed to run on
// for 3 GiB. Only what the headers point to is read: a bounded answer, or
// the reason, without the file's holes in memory.
TEST(NeedsReaders, AFileOfMoreThanFourGibIsReadWhereItsHeadersPoint) {
    if (sizeof(off_t) < 8) {
        GTEST_SKIP() << "this build's file offsets end at 2 GiB";
    }
    const std::vector<uint8_t> program = ownFile();
    const size_t header = firstCodeSection(program);
    const bool is64 = wide(program);
    const uint64_t codeOffset = is64 ? le64(&program[header + 24]) : le32(&program[header + 16]);
    const uint64_t codeSize = is64 ? le64(&program[header + 32]) : le32(&program[header + 20]);
    constexpr uint64_t past4Gib = (uint64_t{4} << 30) + 4096;
    struct Case {
        const char* what;
        uint64_t movedTo;  // 0: where it was
        uint64_t claimed;  // 0: its own size
        const char* problem;  // null: read
    };
    const Case cases[] = {
        {"as built", 0, 0, nullptr},
        {"code past 4 GiB", past4Gib, 0, nullptr},
        {"code past 4 GiB claimed for 3 GiB", past4Gib, uint64_t{3} << 30, "more than 2 GiB of code"},
    };
    const std::string path = ::testing::TempDir() + "tarvix_needs_sparse";
    for (const Case& c : cases) {
        if (c.movedTo != 0 && !is64) {
            continue;  // ELF32 offsets end at 4 GiB
        }
        std::vector<uint8_t> headers = program;
        if (c.movedTo != 0) {
            put(headers, header + 24, c.movedTo, 8);
        }
        if (c.claimed != 0) {
            put(headers, header + 32, c.claimed, 8);
        }
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const bool made = fwrite(headers.data(), 1, headers.size(), file) == headers.size() &&
                          (c.movedTo == 0 ||
                           (fseeko(file, static_cast<off_t>(c.movedTo), SEEK_SET) == 0 &&
                            fwrite(&program[codeOffset], 1, codeSize, file) == codeSize)) &&
                          ftruncate(fileno(file), static_cast<off_t>(c.movedTo + (uint64_t{8} << 30))) == 0;
        fclose(file);
        struct stat status;
        if (!made || stat(path.c_str(), &status) != 0 || uint64_t(status.st_blocks) * 512 > (uint64_t{1} << 30)) {
            remove(path.c_str());
            GTEST_SKIP() << "this file system makes no sparse files of 8 GiB";
        }
        struct rusage before, after;
        getrusage(RUSAGE_SELF, &before);
        FileNeeds needs;
        std::string problem;
        const bool read = findNeeds(path, 1, needs, problem);
        getrusage(RUSAGE_SELF, &after);
        EXPECT_EQ(read, c.problem == nullptr) << c.what << ": " << problem;
        if (c.problem != nullptr) {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
        } else {
            EXPECT_FALSE(needs.uses.empty()) << c.what;
        }
        // The peak, in KiB: at most the program's own size more.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, static_cast<long>(program.size() / 1024 + (64 << 10)))
            << c.what;
        remove(path.c_str());
    }
}

TEST(NeedsReaders, DamagedElfFilesAreRefusedWithTheirReason) {
    const std::vector<uint8_t> good = ownFile();
    const bool is64 = wide(good);
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&, bool is64);
        const char* reason;
    };
    const Case cases[] = {
        {"cut inside the ELF header", [](std::vector<uint8_t>& e, bool) { e.resize(20); },
         "truncated"},
        {"cut before the section headers", [](std::vector<uint8_t>& e, bool) { e.resize(4096); },
         "truncated or damaged: its section headers"},
        {"for AArch64", [](std::vector<uint8_t>& e, bool) { put(e, 18, 183, 2); },
         "another architecture (AArch64, machine 183)"},
        {"for an unlisted machine", [](std::vector<uint8_t>& e, bool) { put(e, 18, 9999, 2); },
         "another architecture (machine 9999)"},
        {"big-endian, for s390x", [](std::vector<uint8_t>& e, bool) { e[5] = 2; e[18] = 0; e[19] = 22; },
         "a big-endian ELF file for another architecture (s390x, machine 22)"},
        {"neither class", [](std::vector<uint8_t>& e, bool) { e[4] = 3; }, "ELF class 3"},
        {"a core dump", [](std::vector<uint8_t>& e, bool) { put(e, 16, 4, 2); }, "core dump"},
        {"section headers past the end",
         [](std::vector<uint8_t>& e, bool wide) {
             put(e, wide ? 40 : 32, e.size() - 8, wide ? 8 : 4);
         },
         "section headers"},
        {"code past the end",
         [](std::vector<uint8_t>& e, bool wide) {
             put(e, firstCodeSection(e) + (wide ? 24 : 16), e.size() - 2, wide ? 8 : 4);
         },
         "past the file's"},
        {"section entries too small",
         [](std::vector<uint8_t>& e, bool wide) { put(e, wide ? 58 : 46, 8, 2); },
         "section headers"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = good;
        c.damage(damaged, is64);
        EXPECT_NE(problemWith(damaged).find(c.reason), std::string::npos)
            << c.what << ": " << problemWith(damaged);
    }
}

TEST(NeedsReaders, PeImagesGiveTheirCodeAtImageBaseAndTheirExports) {
    // nop x4; vpaddd ymm0, ymm0, ymm1 / popcnt eax, ecx; then ret
    struct Case {
        PeShape shape;
        Format format;
        Machine machine;
        const char* feature;
        const char* symbol;
        uint64_t address;
    };
    const Case cases[] = {
        {{true, 0x8664, 0x140000000, {0x90, 0x90, 0x90, 0x90, 0xc5, 0xfd, 0xfe, 0xc1, 0xc3}, "wide_add", 0},
         Format::pe32plus, Machine::x86_64, "avx2", "wide_add+0x4", 0x140001004},
        {{false, 0x14c, 0x400000, {0xf3, 0x0f, 0xb8, 0xc1, 0xc3}, "count", 0},
         Format::pe32, Machine::i386, "popcnt", "count", 0x401000},
        {{true, 0x8664, 0x180000000, {0xf3, 0x0f, 0xb8, 0xc1, 0xc3}, "", 0},
         Format::pe32plus, Machine::x86_64, "popcnt", "", 0x180001000},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> image = buildPe(c.shape);
        FileNeeds needs;
        std::string problem;
        ASSERT_TRUE(findNeeds(MemoryBytes(image.data(), image.size()), 1, needs, problem)) << problem;
        EXPECT_EQ(needs.format, c.format);
        EXPECT_EQ(needs.machine, c.machine);
        EXPECT_FALSE(needs.declaredLevel.has_value());
        ASSERT_EQ(needs.uses.size(), 1u) << c.feature;
        EXPECT_STREQ(features::nameOf(needs.uses[0].use.feature), c.feature);
        EXPECT_EQ(needs.uses[0].use.first.address, c.address);
        EXPECT_EQ(needs.uses[0].symbol, c.symbol);
    }
}

// An x86-64 image whose export section also holds a .pdata entry, a TLS
// directory and its callback list; then its one export made a forwarder.
TEST(NeedsReaders, PeCodeStartsAreTheExceptionTableExportsAndTlsCallbacks) {
    constexpr uint64_t imageBase = 0x140000000;
    std::vector<uint8_t> image = buildPe({true, 0x8664, imageBase, std::vector<uint8_t>(16, 0xc3), "f", 8});
    // The export section: RVA 0x2000 at file offset 0x400; the directories
    // at 0xc8, 8 bytes each.
    constexpr size_t directories = 0xc8, section = 0x400;
    constexpr uint32_t sectionRva = 0x2000;
    put(image, directories + 3 * 8, sectionRva + 0x80, 4);
    put(image, directories + 3 * 8 + 4, 12, 4);
    put(image, section + 0x80, testing::peCodeRva + 4, 4);
    put(image, section + 0x84, testing::peCodeRva + 9, 4);
    put(image, directories + 9 * 8, sectionRva + 0xa0, 4);
    put(image, directories + 9 * 8 + 4, 40, 4);
    put(image, section + 0xa0 + 24, imageBase + sectionRva + 0xc0, 8);
    put(image, section + 0xc0, imageBase + testing::peCodeRva + 2, 8);
    Binary binary;
    std::string problem;
    ASSERT_TRUE(readBinary(MemoryBytes(image.data(), image.size()), binary, problem)) << problem;
    PeCodeStarts starts = readPeCodeStarts(MemoryBytes(image.data(), image.size()), *binary.pe, binary.machine);
    ASSERT_EQ(starts.functions.size(), 1u);
    EXPECT_EQ(starts.functions[0].start, imageBase + testing::peCodeRva + 4);
    EXPECT_EQ(starts.functions[0].size, 5u);
    EXPECT_EQ(starts.exports, std::vector<uint64_t>{imageBase + testing::peCodeRva + 8});
    EXPECT_EQ(starts.tlsCallbacks, std::vector<uint64_t>{imageBase + testing::peCodeRva + 2});
    // The export's RVA, at the directory's 40th byte, into the directory.
    put(image, section + 40, sectionRva + 52, 4);
    starts = readPeCodeStarts(MemoryBytes(image.data(), image.size()), *binary.pe, binary.machine);
    EXPECT_TRUE(starts.exports.empty());
    EXPECT_EQ(symbolsAt(MemoryBytes(image.data(), image.size()), binary, {{imageBase + testing::peCodeRva + 8, 1}}),
              std::vector<std::string>{""});
}

TEST(NeedsReaders, DamagedPeImagesAreRefusedWithTheirReason) {
    const PeShape good{true, 0x8664, 0x140000000, {0xc3}, "f", 0};
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
        const char* reason;
    };
    const Case cases[] = {
        {"for ARM64", [](std::vector<uint8_t>& p) { put(p, 0x44, 0xaa64, 2); },
         "another architecture (ARM64, machine 0xaa64)"},
        {"no PE header", [](std::vector<uint8_t>& p) { put(p, 0x3c, 0x10000, 4); },
         "without a PE header"},
        {"a PE32 header for x86-64", [](std::vector<uint8_t>& p) { put(p, 0x58, 0x10b, 2); },
         "damaged: a PE32 header"},
        {"an unknown magic", [](std::vector<uint8_t>& p) { put(p, 0x58, 0x107, 2); },
         "magic 0x107"},
        {"cut inside the code", [](std::vector<uint8_t>& p) { p.resize(0x200); },
         "truncated or damaged: section 1"},
        {"more sections than the file holds", [](std::vector<uint8_t>& p) { put(p, 0x46, 0xffff, 2); },
         "section headers do not fit"},
        {"an optional header too short", [](std::vector<uint8_t>& p) { put(p, 0x54, 40, 2); },
         "too short"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = buildPe(good);
        c.damage(damaged);
        EXPECT_NE(problemWith(damaged).find(c.reason), std::string::npos)
            << c.what << ": " << problemWith(damaged);
    }
}

TEST(NeedsReaders, PathsThatAreNoProgramAreNamedSo) {
    const std::string directory = ::testing::TempDir();
    const std::string empty = directory + "needs_empty_file";
    const std::string text = directory + "needs_text_file";
    std::ofstream(empty).close();
    std::ofstream(text) << "#!/bin/sh\necho not a program\n";
    struct Case {
        std::string path;
        const char* reason;
    };
    for (const Case& c : {Case{directory, "is a directory"}, Case{empty, "is empty"},
                          Case{text, "is not an ELF or PE file"},
                          Case{directory + "no_such_file", "cannot read it"}}) {
        FileNeeds needs;
        std::string problem;
        EXPECT_FALSE(findNeeds(c.path, 1, needs, problem));
        EXPECT_NE(problem.find(c.reason), std::string::npos) << c.path << ": " << problem;
    }
    remove(empty.c_str());
    remove(text.c_str());
}

}  // namespace
}  // namespace tarvix::needs
