// Processors of 2023 and 2024 through the decoders of what recent leaves
// state (AVX10, AMX, frequencies, SGX, CET) and of the product's codename,
// each against its file's lines
//   expect microarchitecture NAME
//   expect codename NAME                                   (none when unknown)
//   expect avx10 VERSION VECTOR-BITS...                    (none)
//   expect amx palette ID TOTAL PER-TILE PER-ROW TILES MAX-ROWS
//   expect amx tmul MAX-K MAX-N                             (amx none)
//   expect frequencies BASE MAX BUS TSC-HZ CRYSTAL-HZ BRAND (- when unstated)
//   expect sgx SGX1 SGX2 BITS-32 BITS-64                    (none)
//   expect cet [shstk] [ibt] [user] [supervisor]            (none)
// and every dump the tests hold, for the codenames still unknown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "detail.h"
#include "dump_reader.h"
#include "recorded.h"

namespace tarvix::detail {
namespace {

std::string orNone(const char* name) {
    return name != nullptr ? name : "none";
}

template <typename Number>
std::string orDash(Number value) {
    return value != 0 ? std::to_string(value) : "-";
}

std::string describe(const Avx10& avx10) {
    if (!avx10.present) {
        return "none";
    }
    std::string text = std::to_string(avx10.version);
    text += avx10.vector128 ? " 128" : "";
    text += avx10.vector256 ? " 256" : "";
    text += avx10.vector512 ? " 512" : "";
    return text;
}

std::vector<std::string> describe(const Amx& amx) {
    if (!amx.present) {
        return {"none"};
    }
    std::vector<std::string> lines;
    for (uint32_t index = 0; index < amx.paletteCount; ++index) {
        const AmxPalette& palette = amx.palettes[index];
        lines.push_back("palette " + std::to_string(palette.id) + " " +
                        std::to_string(palette.totalTileBytes) + " " +
                        std::to_string(palette.bytesPerTile) + " " +
                        std::to_string(palette.bytesPerRow) + " " + std::to_string(palette.tiles) +
                        " " + std::to_string(palette.maxRows));
    }
    if (amx.tmulReported) {
        lines.push_back("tmul " + std::to_string(amx.maxK) + " " + std::to_string(amx.maxN));
    }
    return lines;
}

std::string describe(const Frequencies& stated) {
    return orDash(stated.baseMHz) + " " + orDash(stated.maxMHz) + " " + orDash(stated.busMHz) +
           " " + orDash(stated.tscHz) + " " + orDash(stated.crystalHz) + " " +
           orDash(stated.brandMHz);
}

std::string describe(const Sgx& sgx) {
    if (!sgx.present) {
        return "none";
    }
    return std::to_string(sgx.sgx1) + " " + std::to_string(sgx.sgx2) + " " +
           std::to_string(sgx.maxEnclaveBits32) + " " + std::to_string(sgx.maxEnclaveBits64);
}

std::string describe(const Cet& cet) {
    std::string text;
    for (const auto& [set, word] : {std::pair{cet.shadowStack, "shstk"},
                                    std::pair{cet.indirectBranchTracking, "ibt"},
                                    std::pair{cet.userState, "user"},
                                    std::pair{cet.supervisorState, "supervisor"}}) {
        if (set) {
            text += (text.empty() ? "" : " ") + std::string(word);
        }
    }
    return text.empty() ? "none" : text;
}

struct Expected {
    std::string microarchitecture, codename, avx10, frequencies, sgx, cet;
    std::vector<std::string> amx;
};

Expected expectedOf(const std::string& path) {
    Expected expected;
    for (const auto& [what, rest] : testing::expectLines(path)) {
        std::string* single = what == "microarchitecture" ? &expected.microarchitecture
                              : what == "codename"        ? &expected.codename
                              : what == "avx10"           ? &expected.avx10
                              : what == "frequencies"     ? &expected.frequencies
                              : what == "sgx"             ? &expected.sgx
                              : what == "cet"             ? &expected.cet
                                                          : nullptr;
        if (single != nullptr) {
            *single = rest;
        } else if (what == "amx") {
            expected.amx.push_back(rest);
        } else {
            ADD_FAILURE() << path << ": no such expectation: " << what << " " << rest;
        }
    }
    return expected;
}

std::unique_ptr<replay::RecordedProcessor> read(const std::string& path) {
    auto processor = std::make_unique<replay::RecordedProcessor>();
    replay::DumpError error;
    if (!replay::readDumpFile(path.c_str(), *processor, error)) {
        return nullptr;
    }
    return processor;
}

class RecentProcessors : public ::testing::TestWithParam<std::string> {};

TEST_P(RecentProcessors, StateWhatTheManualsDecode) {
    const auto processor = read(GetParam());
    ASSERT_NE(processor, nullptr) << GetParam();
    const Expected expected = expectedOf(GetParam());
    const Detail detail = decodeDetail(*processor, RegisterState{});
    EXPECT_EQ(orNone(detail.microarchitecture), expected.microarchitecture);
    EXPECT_EQ(orNone(detail.codename), expected.codename);
    EXPECT_EQ(describe(detail.avx10), expected.avx10);
    EXPECT_EQ(describe(detail.amx), expected.amx);
    EXPECT_EQ(describe(detail.frequencies), expected.frequencies);
    EXPECT_EQ(describe(detail.sgx), expected.sgx);
    EXPECT_EQ(describe(detail.cet), expected.cet);
}

INSTANTIATE_TEST_SUITE_P(Detail, RecentProcessors,
                         ::testing::ValuesIn(testing::filesIn(TARVIX_RECENT_PROCESSOR_DIR)),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return std::filesystem::path(info.param).stem().string();
                         });

// Every vendor, family and model of the tests' dumps has a codename but
// these, whose models span several products or none is documented.
TEST(Codenames, UnknownOnlyForTheseOfTheTestsDumps) {
    const std::vector<std::string> stillUnknown = {
        "AuthenticAMD 15 4",   // a made-up K8: family 0Fh models span many products
        "CentaurHauls 5 4",    // IDT WinChip C6: no codename beside the product's
        "CyrixInstead 5 4",    // MediaGXm: no codename beside the product's
        "GenuineIntel 0 0",    // a made-up processor without a signature
    };
    std::vector<std::string> unknown;
    for (const char* directory :
         {TARVIX_PROCESSOR_DIR, TARVIX_DETAIL_PROCESSOR_DIR, TARVIX_RECENT_PROCESSOR_DIR,
          TARVIX_DUMP_DIR, TARVIX_FLEET_DIR}) {
        for (const std::string& path : testing::filesIn(directory)) {
            const auto processor = read(path);
            if (processor == nullptr ||
                decodeCodename(vendorOf(*processor), signatureOf(*processor)) != nullptr) {
                continue;
            }
            char vendor[13];
            vendorText(*processor, vendor);
            const ProcessorSignature signature = signatureOf(*processor);
            const std::string name = std::string(vendor) + " " +
                                     std::to_string(signature.family) + " " +
                                     std::to_string(signature.model);
            if (std::find(unknown.begin(), unknown.end(), name) == unknown.end()) {
                unknown.push_back(name);
            }
        }
    }
    std::sort(unknown.begin(), unknown.end());
    EXPECT_EQ(unknown, stillUnknown);
}

}  // namespace
}  // namespace tarvix::detail
