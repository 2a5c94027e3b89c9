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
    // The level implies AVX2 and the rest of v3 (and SYSCALL, which the
    // x86-64 baseline lists); AES and PCLMULQDQ it does not.
    EXPECT_FALSE(contains(baseline["common"], "avx2")) << baseline["common"];
    EXPECT_FALSE(contains(baseline["common"], "syscall")) << baseline["common"];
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

// The compiler's own definitions: Zen 3 fits GCC's and Clang's znver3,
// Clang's with INVPCID and RDPRU too; Coffee Lake fits Clang's skylake but
// none of GCC's beside Zen 3 (haswell and later turn on HLE, which Zen 3
// lacks), and Clang has no -mhle.
TEST(Baseline, ForACompilerAndVersionAProductMarchOnlyWhereItsDefinitionFits) {
    struct Case {
        std::vector<std::string> dumps;
        const char* compiler;
        const char* version;
        const char* march;
        const char* mtune;
        const char* marchAdds;     // one of them
        const char* option;        // one of the options
        const char* withoutOption; // one of them, or null for none
    };
    const Case cases[] = {
        {{vermeer}, "gcc", "12.2", "-march=znver3", "-mtune=znver3", "sha_ni", "-mshstk", "rdpru"},
        {{vermeer}, "clang", "13", "-march=znver3", "-mtune=znver3", "rdpru", "-mshstk", nullptr},
        {{coffeeLake, vermeer}, "gcc", "11.3", "-march=x86-64-v3", "-mtune=skylake", nullptr, "-maes",
         "invpcid"},
        {{coffeeLake}, "clang", "19", "-march=skylake", "-mtune=skylake", "sgx", "-mrtm", "hle"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> arguments{"--baseline", "--json", "--compiler", test.compiler,
                                           "--compiler-version", test.version, "--load"};
        arguments.insert(arguments.end(), test.dumps.begin(), test.dumps.end());
        const ProcessResult run = runTarvixInfo(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const nlohmann::json baseline = objectOf(run);
        const std::string name = std::string(test.compiler) + " " + test.version;
        EXPECT_EQ(baseline["compiler"]["name"], test.compiler);
        EXPECT_EQ(baseline["compiler"]["readFrom"], nullptr);
        EXPECT_EQ(baseline["march"], test.march) << name;
        EXPECT_EQ(baseline["mtune"], test.mtune) << name;
        EXPECT_EQ(test.marchAdds == nullptr, baseline["marchAdds"].empty()) << name;
        if (test.marchAdds != nullptr) {
            EXPECT_TRUE(contains(baseline["marchAdds"], test.marchAdds)) << name << baseline["marchAdds"];
        }
        EXPECT_TRUE(contains(baseline["options"], test.option)) << name << baseline["options"];
        EXPECT_EQ(test.withoutOption == nullptr, baseline["withoutOption"].empty()) << name;
        if (test.withoutOption != nullptr) {
            EXPECT_TRUE(contains(baseline["withoutOption"], test.withoutOption)) << name;
        }
        EXPECT_FALSE(contains(baseline["common"], "syscall")) << name;
    }
}

// A Granite Rapids with SGX on fits Sapphire Rapids' -march only in the
// versions that leave out AVX512-VP2INTERSECT (GCC 12.3 on, Clang 15 on),
// and its own from GCC 13 and Clang 16; SGX off, it fits neither compiler's
// Ice Lake or later. Zen 5 fits znver4 from GCC 12.3 and Clang 16, znver5
// from GCC 14.2 and Clang 19; a version that knows no Zen 5 or Redwood Cove
// tunes for their predecessors.
TEST(Baseline, EachVersionsOwnDefinitionOfAProductMarchDecides) {
    const std::string withSgx = std::string(TARVIX_FLEET_DIR) + "/made_up_granite_rapids_with_sgx.txt";
    const std::string graniteRapids = std::string(TARVIX_FLEET_DIR) + "/intel_xeon_granite_rapids.txt";
    const std::string zen5 = std::string(TARVIX_FLEET_DIR) + "/amd_ryzen9_9950x_granite_ridge.txt";
    struct Case {
        const std::string& dump;
        const char* compiler;
        const char* version;
        const char* march;
        const char* mtune;
    };
    const Case cases[] = {
        {withSgx, "gcc", "12.2", "-march=icelake-server", "-mtune=alderlake"},
        {withSgx, "gcc", "12.3", "-march=sapphirerapids", "-mtune=alderlake"},
        {withSgx, "gcc", "13.2", "-march=graniterapids", "-mtune=meteorlake"},
        {withSgx, "clang", "14", "-march=icelake-server", "-mtune=alderlake"},
        {withSgx, "clang", "15", "-march=sapphirerapids", "-mtune=alderlake"},
        {withSgx, "clang", "19", "-march=graniterapids", "-mtune=meteorlake"},
        {graniteRapids, "gcc", "14.2", "-march=x86-64-v4", "-mtune=meteorlake"},
        {graniteRapids, "clang", "19", "-march=cooperlake", "-mtune=meteorlake"},
        {zen5, "gcc", "12.2", "-march=x86-64-v4", "-mtune=znver3"},
        {zen5, "gcc", "13.2", "-march=znver4", "-mtune=znver4"},
        {zen5, "gcc", "14.2", "-march=znver5", "-mtune=znver5"},
        {zen5, "clang", "16", "-march=znver4", "-mtune=znver4"},
        {zen5, "clang", "19", "-march=znver5", "-mtune=znver5"},
    };
    for (const Case& test : cases) {
        const nlohmann::json baseline = objectOf(runTarvixInfo(
            {"--baseline", "--json", "--compiler", test.compiler, "--compiler-version", test.version,
             "--load", test.dump}));
        const std::string name = test.dump + ", " + test.compiler + " " + test.version;
        EXPECT_EQ(baseline["march"], test.march) << name;
        EXPECT_EQ(baseline["mtune"], test.mtune) << name;
        EXPECT_FALSE(contains(baseline["options"], "-mavx512vp2intersect") && test.dump != zen5) << name;
    }
}

#if !defined(_WIN32)
// The compiler on PATH (here a shell script), read from the macros it
// predefines; none there, the newest the tables cover, said so.
TEST(Baseline, TheCompilerComesFromPathOrIsTheNewestAssumed) {
    const std::string folder = temporaryPath("-bin");
    ASSERT_EQ(runProcess({"/bin/mkdir", folder}).exitCode, 0);
    const std::string fakeGcc = folder + "/gcc";
    writeFile(fakeGcc, "#!/bin/sh\necho '#define __GNUC__ 13'\necho '#define __GNUC_MINOR__ 2'\n");
    ASSERT_EQ(runProcess({"/bin/chmod", "+x", fakeGcc}).exitCode, 0);
    const std::vector<std::string> baseline{TARVIX_INFO_PATH, "--baseline", "--json", "--load", vermeer};
    std::vector<std::string> found{"/usr/bin/env", "PATH=" + folder};
    found.insert(found.end(), baseline.begin(), baseline.end());
    const nlohmann::json fromPath = objectOf(runProcess(found));
    EXPECT_EQ(fromPath["compiler"],
              nlohmann::json({{"name", "gcc"}, {"version", "13.2"}, {"readFrom", "gcc"}, {"assumed", false}}));
    std::vector<std::string> none{"/usr/bin/env", "PATH=" + folder + "/none", TARVIX_INFO_PATH, "--baseline",
                                  "--compiler", "clang", "--load", vermeer};
    const ProcessResult assumed = runProcess(none);
    EXPECT_EQ(assumed.exitCode, 0) << assumed.err;
    EXPECT_NE(assumed.out.find("compiler          Clang 22.1 (no clang on PATH: the newest the tables cover)"),
              std::string::npos)
        << assumed.out;
    remove(fakeGcc.c_str());
    runProcess({"/bin/rmdir", folder});
}
#endif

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
        {"--baseline", "--compiler", "icc"},
        {"--baseline", "--compiler-version", "12"},
        {"--baseline", "--compiler", "gcc", "--compiler-version", "10.2"},
        {"--baseline", "--compiler", "gcc", "--compiler-version", "twelve"},
        {"--load", vermeer, "--compiler", "gcc"},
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
