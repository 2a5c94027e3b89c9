// The dump reader on input that is no plain ASCII dump: NUL bytes, UTF-16
// with and without its byte-order mark, input handed over a few bytes at a
// time, and the files people take for a dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dump_reader.h"
#include "support/recorded_answers.h"

namespace tarvix::testing {
namespace {

std::string errorOf(const std::string& text) {
    replay::RecordedProcessor processor;
    replay::DumpError error;
    return replay::readDumpText(text.data(), text.size(), "dump", processor, error)
               ? ""
               : error.message;
}

// The Core i7-8700K (Coffee Lake) of the AIDA64 dump in tests/dumps, with a
// comment in characters beyond ASCII.
const std::string coffeeLake =
    "# Intel\xC2\xAE Core\xE2\x84\xA2 i7-8700K \xF0\x9F\x98\x80\r\n"
    "CPUID 00000000: 00000016-756E6547-6C65746E-49656E69 [GenuineIntel]\r\n"
    "CPUID 00000001: 000906EA-00100800-7FFAFBFF-BFEBFBFF\r\n"
    "CPUID 00000004: 1C004121-01C0003F-0000003F-00000000 [SL 00]\r\n"
    "CPUID 00000004: 1C004122-01C0003F-0000003F-00000000 [SL 01]\r\n"
    "CPUID 80000000: 80000008-00000000-00000000-00000000\r\n";

TEST(DumpInput, ANulByteAnywhereInALineIsDamage) {
    const std::string leafZero = "CPUID 00000000: 00000016-756E6547-6C65746E-49656E69\n";
    const std::string leafOne = "CPUID 00000001: 000906EA-00100800-7FFAFBFF-BFEBFBFF";
    const struct {
        std::string text;
        const char* error;
    } dumps[] = {
        // NULs before a leaf line once hid it: the processor read without it.
        {leafZero + std::string(4096, '\0') + leafOne + "\n", "dump:2: a NUL byte in the line"},
        {leafZero + leafOne.substr(0, 20) + '\0' + leafOne.substr(20) + "\n",
         "dump:2: a NUL byte in the line"},
        {leafZero + "# a comment" + '\0' + "\n", "dump:2: a NUL byte in the line"},
        {leafZero + leafOne + "\n\r\n" + '\0', "dump:4: a NUL byte in the line"},
        {std::string("\0", 1) + leafZero, "dump:1: a NUL byte in the line"},
    };
    for (const auto& dump : dumps) {
        EXPECT_EQ(errorOf(dump.text), dump.error);
    }
}

std::string utf16(const std::string& utf8, bool littleEndian) {
    std::u16string units;
    for (size_t at = 0; at < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[at]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t codePoint = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (size_t next = 1; next < length; ++next) {
            codePoint = codePoint << 6 | (static_cast<unsigned char>(utf8[at + next]) & 0x3F);
        }
        if (codePoint >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(codePoint);
        }
        at += length;
    }
    std::string bytes;
    for (const char16_t unit : units) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

// Gives its text a few bytes at a time, as a pipe may.
struct Trickle {
    std::string text;
    size_t step;
    size_t at = 0;
};

long readTrickle(void* context, char* buffer, size_t size) {
    Trickle* trickle = static_cast<Trickle*>(context);
    const size_t given = std::min({size, trickle->step, trickle->text.size() - trickle->at});
    trickle->text.copy(buffer, given, trickle->at);
    trickle->at += given;
    return static_cast<long>(given);
}

TEST(DumpInput, ReadsUtf16WithItsByteOrderMarkAsTheSameDump) {
    replay::RecordedProcessor expected;
    replay::DumpError error;
    ASSERT_TRUE(replay::readDumpText(coffeeLake.data(), coffeeLake.size(), "dump", expected, error))
        << error.message;
    ASSERT_EQ(expected.size(), 5u);
    for (const bool littleEndian : {true, false}) {
        const std::string text =
            std::string(littleEndian ? "\xFF\xFE" : "\xFE\xFF") + utf16(coffeeLake, littleEndian);
        // One byte at a time splits every code unit and surrogate pair.
        for (const size_t step : {size_t{1}, size_t{3}, text.size()}) {
            Trickle trickle{text, step};
            replay::RecordedProcessor read;
            ASSERT_TRUE(replay::readDump({readTrickle, &trickle}, "dump", read, error))
                << littleEndian << " " << step << ": " << error.message;
            EXPECT_EQ(answersOf(read), answersOf(expected)) << littleEndian << " " << step;
        }
        // Line numbers and damage as in the same dump in UTF-8.
        EXPECT_EQ(errorOf(text + utf16("CPUID 00000002: 1-2-3-4\r\n", littleEndian)),
                  "dump:7: EAX is not eight hex digits");
        EXPECT_EQ(errorOf(text + utf16("#", littleEndian) + std::string(2, '\0')),
                  "dump:7: a NUL byte in the line");
        EXPECT_EQ(errorOf(text + "#"), "dump:7: the UTF-16 text ends in the middle of a character");
    }
}

TEST(DumpInput, NamesUtf16WithoutItsByteOrderMark) {
    for (const bool littleEndian : {true, false}) {
        EXPECT_EQ(errorOf(utf16(coffeeLake, littleEndian)),
                  "dump:1: every other byte is NUL, as in UTF-16 text without a byte-order "
                  "mark: save the dump as UTF-8, or as UTF-16 with its mark");
    }
}

TEST(DumpInput, SaysWhatAFileWithoutLeavesLooksLikeAndWhatToRun) {
    const char* const run = ", which holds no leaves: take a dump with \"cpuid -1 -r\" or "
                            "\"tarvix-info --save FILE\" instead";
    const struct {
        const char* text;
        std::string error;
    } files[] = {
        // cpuid 20230120 without -r, decoding the Coffee Lake's leaves: its
        // leaf 2 descriptors start as cpuid -r's lines do.
        {"CPU:\n"
         "   vendor_id = \"GenuineIntel\"\n"
         "   version information (1/eax):\n"
         "      processor type  = primary processor (0)\n"
         "   cache and TLB information (2):\n"
         "      0x63: data TLB: 2M/4M pages, 4-way, 32 entries\n"
         "            data TLB: 1G pages, 4-way, 4 entries\n",
         std::string("dump: this looks like cpuid's decoded report") + run},
        // The kernel's /proc/cpuinfo on an AMD EPYC (Zen 3) guest.
        {"processor\t: 0\n"
         "vendor_id\t: AuthenticAMD\n"
         "cpu family\t: 25\n"
         "microcode\t: 0x1000065\n"
         "cpuid level\t: 16\n",
         std::string("dump: this looks like /proc/cpuinfo") + run},
        // Anything else keeps the plain answer.
        {"vendor_id is what leaf 0 holds\n", "dump: no leaf 0 in the dump"},
    };
    for (const auto& file : files) {
        EXPECT_EQ(errorOf(file.text), file.error);
    }
    // Such a file with a dump after it is a dump.
    EXPECT_EQ(errorOf(std::string(files[1].text) + coffeeLake), "");
}

}  // namespace
}  // namespace tarvix::testing
