// tarvix-info --baseline and --diff over recorded processors whose features
// the fixtures in tests/fleet/ work out, and the paths --files-from reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

const std::string coffeeLake = std::string(TARVIX_FLEET_DIR) + "/intel_core_i7_8700k_coffeelake.txt";
const std::string vermeer = std::string(TARVIX_FLEET_DIR) + "/amd_ryzen9_5900x_vermeer.txt";
const std::string damaged = std::string(TARVIX_FLEET_DIR) + "/damaged.txt";
// No long mode: a Pentium 4 of 2000.
const std::string willamette =
    std::string(TARVIX_DUMP_DIR) + "/cpuid_r_old_pentium4_willamette.txt";

bool contains(const nlohmann::json& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

const nlohmann::json* partialEntry(const nlohmann::json& baseline, const std::string& feature) {
    for (const nlohmann::json& entry : baseline["partial"]) {
        if (entry["feature"] == feature) {
            return &entry;
        }
    }
    return nullptr;
}

TEST(Baseline, TwoProcessorsOfLevelThreeShareItsOptionsAndNameWhatOnlyOneHas) {
    const ProcessResult run = runTarvixInfo({"--baseline", "--json", "--load", coffeeLake, vermeer});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json baseline = objectOf(run);
    EXPECT_EQ(baseline["processors"], 2);
    EXPECT_EQ(baseline["level"], "x86-64-v3");
    EXPECT_EQ(baseline["march"], "-march=x86-64-v3");
    // The level implies AVX2 and the rest of v3; AES and PCLMULQDQ it does not.
    EXPECT_FALSE(contains(baseline["common"], "avx2")) << baseline["common"];
    EXPECT_TRUE(contains(baseline["common"], "aes")) << baseline["common"];
    EXPECT_TRUE(contains(baseline["options"], "-maes")) << baseline["options"];
    EXPECT_TRUE(contains(baseline["options"], "-mpclmul")) << baseline["options"];
    EXPECT_FALSE(contains(baseline["options"], "-msha")) << baseline["options"];
    struct Partial {
        const char* feature;
        const std::string& lackedBy;
    };
    for (const Partial& expected : {Partial{"sha_ni", coffeeLake}, Partial{"sgx", vermeer},
                                    Partial{"vaes", coffeeLake}}) {
        const nlohmann::json* entry = partialEntry(baseline, expected.feature);
        ASSERT_NE(entry, nullptr) << expected.feature << " in " << baseline["partial"];
        EXPECT_EQ((*entry)["lacking"], 1) << *entry;
        EXPECT_EQ((*entry)["sources"], nlohmann::json::array({expected.lackedBy})) << *entry;
    }
    EXPECT_EQ(baseline["vendors"], nlohmann::json({{"AuthenticAMD", 1}, {"GenuineIntel", 1}}));
}

TEST(Baseline, AProcessorWithoutLongModeLeavesNoLevelAndLacksLm) {
    const ProcessResult run =
        runTarvixInfo({"--baseline", "--json", "--load", coffeeLake, willamette, vermeer});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json baseline = objectOf(run);
    EXPECT_EQ(baseline["processors"], 3);
    EXPECT_TRUE(baseline["level"].is_null()) << baseline["level"];
    EXPECT_TRUE(baseline["march"].is_null()) << baseline["march"];
    EXPECT_TRUE(contains(baseline["common"], "sse2")) << baseline["common"];
    const nlohmann::json* lm = partialEntry(baseline, "lm");
    ASSERT_NE(lm, nullptr) << baseline["partial"];
    EXPECT_EQ((*lm)["sources"], nlohmann::json::array({willamette}));
    // A feature the first processor lacks counts it too.
    const nlohmann::json* shaNi = partialEntry(baseline, "sha_ni");
    ASSERT_NE(shaNi, nullptr) << baseline["partial"];
    EXPECT_EQ((*shaNi)["lacking"], 2);
    EXPECT_EQ((*shaNi)["sources"], nlohmann::json::array({coffeeLake, willamette}));

    const ProcessResult readable = runTarvixInfo({"--baseline", "--load", coffeeLake, willamette});
    EXPECT_NE(readable.out.find("1 of 2 lack long mode"), std::string::npos) << readable.out;
}

TEST(Baseline, ADamagedDumpIsNamedAndLeftOut) {
    const ProcessResult run = runTarvixInfo({"--baseline", "--json", "--load", coffeeLake, damaged, vermeer});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(damaged + ":3:"), std::string::npos) << run.err;
    EXPECT_EQ(objectOf(run)["processors"], 2);
}

TEST(Baseline, PathsComeFromAListByLineOrNul) {
    const std::string byLine = coffeeLake + "\n\n" + vermeer + "\r\n";
    const std::string byNul = coffeeLake + '\0' + vermeer + '\0';
    const std::string listFile = temporaryPath(".list");
    writeFile(listFile, byLine);
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
    };
    const Case cases[] = {
        {{"--files-from", "-"}, byLine},
        {{"--files-from", "-", "--null"}, byNul},
        {{"--files-from", listFile}, ""},
        {{"--load", coffeeLake, "--files-from", "-"}, vermeer + "\n"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> arguments = {"--baseline", "--json"};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        const ProcessResult run = runTarvixInfo(arguments, test.input);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(objectOf(run)["processors"], 2) << test.arguments.back();
    }
    remove(listFile.c_str());
    const ProcessResult missing = runTarvixInfo({"--baseline", "--files-from", listFile + ".gone"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find(".gone: cannot open it"), std::string::npos) << missing.err;
}

TEST(Diff, NamesWhatEachHasThatTheOtherLacksInBothDirections) {
    const ProcessResult run = runTarvixInfo({"--diff", coffeeLake, vermeer, "--json"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const nlohmann::json diff = objectOf(run);
    EXPECT_EQ(diff["a"], coffeeLake);
    EXPECT_EQ(diff["b"], vermeer);
    EXPECT_TRUE(contains(diff["onlyA"], "sgx")) << diff["onlyA"];
    EXPECT_TRUE(contains(diff["onlyB"], "sha_ni")) << diff["onlyB"];
    EXPECT_EQ(diff["levelA"], "x86-64-v3");
    EXPECT_EQ(diff["levelB"], "x86-64-v3");
    EXPECT_EQ(diff["aRunsOnB"], true);
    EXPECT_EQ(diff["bRunsOnA"], true);
    EXPECT_EQ(diff["record"]["vendor"], nlohmann::json::array({"GenuineIntel", "AuthenticAMD"}));
    EXPECT_EQ(diff["record"]["family"], nlohmann::json::array({6, 25}));

    const nlohmann::json reversed = objectOf(runTarvixInfo({"--diff", vermeer, coffeeLake, "--json"}));
    EXPECT_EQ(reversed["onlyA"], diff["onlyB"]);
    EXPECT_EQ(reversed["onlyB"], diff["onlyA"]);
}

TEST(Diff, ALevelRunsOnlyUpward) {
    const nlohmann::json diff = objectOf(runTarvixInfo({"--diff", vermeer, willamette, "--json"}));
    EXPECT_EQ(diff["levelA"], "x86-64-v3");
    EXPECT_TRUE(diff["levelB"].is_null());
    EXPECT_EQ(diff["aRunsOnB"], false);
    EXPECT_EQ(diff["bRunsOnA"], true);
    EXPECT_TRUE(contains(diff["onlyA"], "lm")) << diff["onlyA"];
}

TEST(Diff, AProcessorAgainstItselfIsTheSame) {
    const ProcessResult run = runTarvixInfo({"--diff", vermeer, vermeer, "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json diff = objectOf(run);
    EXPECT_EQ(diff["onlyA"], nlohmann::json::array());
    EXPECT_EQ(diff["onlyB"], nlohmann::json::array());
    EXPECT_EQ(diff["record"], nlohmann::json::object());

    const ProcessResult readable = runTarvixInfo({"--diff", vermeer, vermeer});
    EXPECT_EQ(readable.exitCode, 0);
    EXPECT_NE(readable.out.find("record            the same"), std::string::npos) << readable.out;
}

TEST(FleetCommandLine, RefusesWhatDoesNotGoTogether) {
    const std::vector<std::string> refused[] = {
        {"--diff", vermeer},
        {"--diff", vermeer, coffeeLake, "--load", willamette},
        {"--diff", vermeer, "--live", coffeeLake},
        {"--diff", "--live", vermeer, coffeeLake},
        {"--diff", vermeer, coffeeLake, willamette},
        {"--baseline", "--has", "sse2"},
        {"--baseline", "--save", "-"},
        {"--baseline", "--null"},
        {"--baseline", "--files-from", ""},
        {"--load", "-", "--files-from", "-"},
        {"--diff", "-", "-"},
    };
    for (const std::vector<std::string>& arguments : refused) {
        const ProcessResult run = runTarvixInfo(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.front() << " " << arguments.back() << ": "
                                   << run.err;
        EXPECT_EQ(run.err.rfind("tarvix-info: ", 0), 0u) << run.err;
    }
}

}  // namespace
}  // namespace tarvix::testing
