// Each leaf line format's parser on its own lines, for what the reader's
// own tests leave to it: the sub-leaves every format names its way. Then a
// dump with sub-leaves, read whole and read back from every format.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "dump_reader.h"
#include "support/recorded_answers.h"
#include "formats/formats.h"

namespace tarvix::testing {
namespace {

using replay::LineKind;
using replay::LineParser;
using replay::ParsedLine;
namespace formats = replay::formats;

struct SubLeafLine {
    LineParser parse;
    const char* line;
    uint32_t leaf;
    uint32_t subLeaf;
    bool inOrder;
};

TEST(LeafLineFormats, EachReadsTheSubLeafItsWay) {
    const SubLeafLine lines[] = {
        {formats::parseAidaLine, "CPUID 0000000D: 00000040-00000400-00000000-00000000 [SL 0B]",
         0xD, 0xB, false},
        {formats::parseAidaLine, "CPUID 00000012: 00000000-00000000-00000000-00000000 [SL 100]",
         0x12, 0x100, false},
        {formats::parseAidaLine, "CPUID 00000004: 1C004121-01C0003F-0000003F-00000000", 4, 0, true},
        {formats::parseCpuidRawLine,
         "0x0000000d 0x0b: eax=0x00000040 ebx=0x00000400 ecx=0x00000000 edx=0x00000000", 0xD, 0xB,
         false},
        {formats::parseCpuidRawLine,
         "0x00000012 0x100: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000000", 0x12,
         0x100, false},
        {formats::parseCpuidRawLine,
         "0x00000004: eax=0x1c004121 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000", 4, 0, true},
        {formats::parseLibcpuidLine, "intel_fn4[3]=1c03c163 03c0003f 00002fff 00000006", 4, 3,
         false},
        {formats::parseLibcpuidLine, "intel_fn11[1]=00000004 0000000c 00000201 00000000", 0xB, 1,
         false},
        {formats::parseLibcpuidLine, "intel_fn12h[2]=00000000 00000000 00000000 00000000", 0x12, 2,
         false},
        {formats::parseLibcpuidLine, "intel_fn14h[1]=02490002 003f3fff 00000000 00000000", 0x14, 1,
         false},
        {formats::parseLibcpuidLine, "amd_fn8000001dh[3]=00000163 03c0003f 00007fff 00000001",
         0x8000001D, 3, false},
        {formats::parseLibcpuidLine, "amd_fn80000026h[2]=00000000 00000000 00000000 00000000",
         0x80000026, 2, false},
        {formats::parseLibcpuidLine, "via_cpuid[1]=00000000 00000000 00000000 00000000",
         0xC0000001, 0, false},
        {formats::parseLibcpuidLine, "basic_cpuid[13]=0000001f 00000440 00000440 00000000", 0xD, 0,
         false},
        {formats::parseX86infoLine,
         "eax in: 0x0000000d, ecx in: 0xb, eax = 00000040 ebx = 00000400 ecx = 00000000 "
         "edx = 00000000",
         0xD, 0xB, false},
        {formats::parseX86infoLine,
         "eax in: 0x0000000d, eax = 0000001f ebx = 00000440 ecx = 00000440 edx = 00000000", 0xD, 0,
         false},
        {formats::parseSdeLine, "0000000D 0000000B => 00000040 00000400 00000000 00000000", 0xD,
         0xB, false},
        {formats::parseSdeLine, "0000000D ******** => 0000001F 00000440 00000440 00000000", 0xD, 0,
         false},
    };
    for (const SubLeafLine& good : lines) {
        ParsedLine parsed{};
        ASSERT_EQ(good.parse(good.line, parsed), LineKind::leafAnswer) << good.line << parsed.error;
        EXPECT_EQ(parsed.leaf, good.leaf) << good.line;
        EXPECT_EQ(parsed.subLeafInOrder, good.inOrder) << good.line;
        EXPECT_EQ(parsed.subLeaf, good.subLeaf) << good.line;
    }
}

struct DamagedLine {
    LineParser parse;
    const char* line;
    const char* error;
};

TEST(LeafLineFormats, NamesADamagedSubLeaf) {
    const char* const aida = "the sub-leaf after [SL is not hex digits and ]";
    const char* const cpuidRaw = "expected a sub-leaf \"0xNN:\" or \":\" after the leaf";
    const char* const x86info = "expected a sub-leaf \"0xNN,\" after \"ecx in:\"";
    const char* const sde = "the sub-leaf is not eight hex digits or ********";
    const DamagedLine lines[] = {
        {formats::parseAidaLine, "CPUID 00000004: 1C004121-01C0003F-0000003F-00000000 [SL 1]",
         aida},
        {formats::parseAidaLine, "CPUID 00000004: 1C004121-01C0003F-0000003F-00000000 [SL 01",
         aida},
        {formats::parseAidaLine,
         "CPUID 00000004: 1C004121-01C0003F-0000003F-00000000 [SL 123456789]", aida},
        {formats::parseCpuidRawLine,
         "0x00000004 0x1: eax=0x1c004121 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000", cpuidRaw},
        {formats::parseCpuidRawLine,
         "0x00000004 0x0g: eax=0x1c004121 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000", cpuidRaw},
        {formats::parseCpuidRawLine,
         "0x00000004 0x123456789: eax=0x1c004121 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000",
         cpuidRaw},
        {formats::parseLibcpuidLine, "intel_fn4[]=1c004121 01c0003f 0000003f 00000000",
         "expected a decimal index after \"[\""},
        {formats::parseLibcpuidLine, "intel_fn11[4294967296]=00000000 00000000 00000000 00000000",
         "the index 4294967296 is out of range (at most 4294967295)"},
        {formats::parseLibcpuidLine, "via_cpuid[1073741824]=00000000 00000000 00000000 00000000",
         "the index 1073741824 is out of range (at most 1073741823)"},
        {formats::parseLibcpuidLine, "amd_fn8000001dh[1]00000000 00000000 00000000 00000000",
         "expected \"]=\" after the index"},
        {formats::parseLibcpuidLine, "intel_fn4[0]=1c004121 01c0003f 0000003f",
         "EDX is missing"},
        {formats::parseX86infoLine,
         "eax in: 0x00000004, ecx in: 0x, eax = 00000000 ebx = 00000000 ecx = 00000000 "
         "edx = 00000000",
         x86info},
        {formats::parseX86infoLine,
         "eax in: 0x00000004, ecx in: 0x123456789, eax = 00000000 ebx = 00000000 ecx = 00000000 "
         "edx = 00000000",
         x86info},
        {formats::parseSdeLine, "00000004 0000001 => 00000000 00000000 00000000 00000000", sde},
        {formats::parseSdeLine, "00000004 000000001 => 00000000 00000000 00000000 00000000", sde},
    };
    for (const DamagedLine& bad : lines) {
        ParsedLine parsed{};
        ASSERT_EQ(bad.parse(bad.line, parsed), LineKind::damaged) << bad.line;
        EXPECT_STREQ(parsed.error, bad.error) << bad.line;
    }
    // Through the reader, with where it is.
    replay::RecordedProcessor processor;
    replay::DumpError error;
    const std::string dump = "CPUID 00000000: 00000016-756E6547-6C65746E-49656E69\n" +
                             std::string(lines[0].line) + "\n";
    EXPECT_FALSE(replay::readDumpText(dump.data(), dump.size(), "dump", processor, error));
    EXPECT_EQ(std::string(error.message), std::string("dump:2: ") + aida);
}

replay::RecordedProcessor readText(const std::string& text) {
    replay::RecordedProcessor processor;
    replay::DumpError error;
    EXPECT_TRUE(replay::readDumpText(text.data(), text.size(), "dump", processor, error))
        << error.message << "\n" << text;
    return processor;
}

// One line of a recorded answer as each tool writes it.
using LineWriter = std::string (*)(const replay::RecordedLeaf&);

std::string printed(const char* format, const replay::RecordedLeaf& entry, bool withSubLeaf) {
    char line[160];
    const replay::CpuidLeaf& words = entry.answer;
    if (withSubLeaf) {
        snprintf(line, sizeof line, format, entry.leaf, entry.subLeaf, words.eax, words.ebx,
                 words.ecx, words.edx);
    } else {
        snprintf(line, sizeof line, format, entry.leaf, words.eax, words.ebx, words.ecx, words.edx);
    }
    return line;
}

TEST(DumpReader, ReadsADumpWithSubLeavesWholeAndTheSameFromEveryFormat) {
    replay::RecordedProcessor processor;
    replay::DumpError error;
    ASSERT_TRUE(replay::readDumpFile(TARVIX_DUMP_DIR "/aida64_core_i7_8700k_coffeelake_sub_leaves.txt",
                                     processor, error))
        << error.message;
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    for (size_t at = 0; at < processor.size(); ++at) {
        keys.emplace_back(processor[at].leaf, processor[at].subLeaf);
    }
    const std::vector<std::pair<uint32_t, uint32_t>> recorded = {
        {0, 0},   {1, 0},   {4, 0},   {4, 1},   {4, 2},   {4, 3},   {7, 0},          {0xB, 0},
        {0xB, 1}, {0xD, 0}, {0xD, 1}, {0xD, 2}, {0xD, 3}, {0xD, 4}, {0x80000000, 0},
    };
    EXPECT_EQ(keys, recorded);
    EXPECT_EQ(processor.answer(4, 3).edx, 6u);
    EXPECT_EQ(processor.answer(0xD, 4).ebx, 0x400u);

    const LineWriter writers[] = {
        [](const replay::RecordedLeaf& entry) {
            char subLeaf[16];
            snprintf(subLeaf, sizeof subLeaf, " [SL %02X]", entry.subLeaf);
            return printed("CPUID %08X: %08X-%08X-%08X-%08X", entry, false) + subLeaf;
        },
        [](const replay::RecordedLeaf& entry) {
            return printed("   0x%08x 0x%02x: eax=0x%08x ebx=0x%08x ecx=0x%08x edx=0x%08x", entry,
                           true);
        },
        // The older cpuid -r: a leaf's lines in order are its sub-leaves.
        [](const replay::RecordedLeaf& entry) {
            return printed("   0x%08x: eax=0x%08x ebx=0x%08x ecx=0x%08x edx=0x%08x", entry, false);
        },
        [](const replay::RecordedLeaf& entry) {
            return entry.subLeaf == 0
                       ? printed("eax in: 0x%08x, eax = %08x ebx = %08x ecx = %08x edx = %08x",
                                 entry, false)
                       : printed("eax in: 0x%08x, ecx in: 0x%x, eax = %08x ebx = %08x ecx = %08x "
                                 "edx = %08x",
                                 entry, true);
        },
        [](const replay::RecordedLeaf& entry) {
            return printed("%08X %08X => %08X %08X %08X %08X", entry, true);
        },
    };
    for (const LineWriter write : writers) {
        std::string text;
        for (size_t at = 0; at < processor.size(); ++at) {
            text += write(processor[at]) + "\n";
        }
        EXPECT_EQ(answersOf(readText(text)), answersOf(processor)) << text;
    }

    // libcpuid holds sub-leaves in arrays for a few leaves only: 4 and 0xB here.
    std::string libcpuid = "version=0.6.2\n";
    replay::RecordedProcessor held;
    for (size_t at = 0; at < processor.size(); ++at) {
        const replay::RecordedLeaf& entry = processor[at];
        const bool extended = entry.leaf >= replay::firstExtendedLeaf;
        const uint32_t index = entry.leaf - (extended ? replay::firstExtendedLeaf : 0);
        if (entry.subLeaf == 0) {
            libcpuid += printed(extended ? "ext_cpuid[%u]=%08x %08x %08x %08x"
                                         : "basic_cpuid[%u]=%08x %08x %08x %08x",
                                replay::RecordedLeaf{index, 0, entry.answer}, false) +
                        "\n";
        }
        if (entry.leaf == 4 || entry.leaf == 0xB) {
            char array[48];
            snprintf(array, sizeof array, "intel_fn%u[%%u]=%%08x %%08x %%08x %%08x", entry.leaf);
            libcpuid += printed(array, replay::RecordedLeaf{entry.subLeaf, 0, entry.answer}, false) +
                        "\n";
        }
        if (entry.subLeaf == 0 || entry.leaf == 4 || entry.leaf == 0xB) {
            held.set(entry.leaf, entry.subLeaf, entry.answer);
        }
    }
    EXPECT_EQ(answersOf(readText(libcpuid)), answersOf(held)) << libcpuid;
}

}  // namespace
}  // namespace tarvix::testing
