// tarvix-info --needs on programs compiled in this build with one extension
// each: the features each must report, its verdicts against recorded
// processors and, under QEMU's processor models, against what happens when
// it runs there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

const std::map<std::string, std::string>& programs() {
    static const std::map<std::string, std::string> paths = [] {
        std::map<std::string, std::string> byName;
        std::istringstream list(TARVIX_NEEDS_PROGRAMS);
        std::string entry;
        while (std::getline(list, entry, ',')) {
            const size_t equals = entry.find('=');
            byName[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        return byName;
    }();
    return paths;
}

const std::string& program(const std::string& name) {
    return programs().at(name);
}

// Recorded processors: a Coffee Lake (AVX2, no AVX-512, no SHA), a Zen 3
// (AVX2 and SHA, no AVX-512) and a Pentium 4 without long mode.
const std::string coffeeLake = std::string(TARVIX_FLEET_DIR) + "/intel_core_i7_8700k_coffeelake.txt";
const std::string vermeer = std::string(TARVIX_FLEET_DIR) + "/amd_ryzen9_5900x_vermeer.txt";
const std::string willamette = std::string(TARVIX_DUMP_DIR) + "/cpuid_r_old_pentium4_willamette.txt";

// One JSON object per file, and after several the whole's ({"file": null}).
std::vector<nlohmann::json> objectsOf(const ProcessResult& run) {
    std::vector<nlohmann::json> objects;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        objects.push_back(nlohmann::json::parse(line, nullptr, false));
        EXPECT_TRUE(objects.back().is_object()) << line;
    }
    return objects;
}

// The files' objects without the whole's.
std::vector<nlohmann::json> fileObjectsOf(const ProcessResult& run) {
    std::vector<nlohmann::json> objects = objectsOf(run);
    if (!objects.empty() && objects.back()["file"].is_null()) {
        objects.pop_back();
    }
    return objects;
}

nlohmann::json needsOf(const std::string& name, const std::vector<std::string>& dumps = {}) {
    std::vector<std::string> arguments{"--json", "--needs", program(name)};
    if (!dumps.empty()) {
        arguments.push_back("--load");
        arguments.insert(arguments.end(), dumps.begin(), dumps.end());
    }
    const ProcessResult run = runTarvixInfo(arguments);
    const std::vector<nlohmann::json> objects = objectsOf(run);
    EXPECT_EQ(objects.size(), 1u) << run.out << run.err;
    return objects.empty() ? nlohmann::json() : objects[0];
}

std::set<std::string> featuresOf(const nlohmann::json& file) {
    std::set<std::string> features;
    for (const nlohmann::json& use : file["uses"]) {
        features.insert(use["feature"].get<std::string>());
    }
    return features;
}

TEST(NeedsPrograms, EachReportsItsExtensionAndNothingBeyondWhatItsOptionsAllow) {
    // What every x86-64 compiler output may use.
    const std::set<std::string> baseline{"fpu", "cmov", "sse", "sse2", "mmx", "fxsr"};
    struct Case {
        const char* name;
        std::set<std::string> reports;
        std::set<std::string> mayAlso;  // what the option enables besides
        nlohmann::json level;
        const char* function;           // where the extension's instruction lies
    };
    const Case cases[] = {
        {"plain", {}, {}, "x86-64", nullptr},
        {"avx2", {"avx2"}, {"avx"}, "x86-64-v3", "add_eight"},
        {"avx512f", {"avx512f"}, {"avx", "avx2"}, "x86-64-v4", "add_sixteen"},
        {"avx512bw", {"avx512bw"}, {"avx", "avx2", "avx512f"}, "x86-64-v4", "add_bytes"},
        {"bmi2", {"bmi2"}, {}, "x86-64-v3", "deposit"},
        {"aes", {"aes"}, {}, "x86-64", "one_round"},
        {"sha", {"sha_ni"}, {}, "x86-64", "two_rounds"},
        {"popcnt", {"popcnt"}, {}, "x86-64-v2", "count_bits"},
        {"movbe", {"movbe"}, {}, "x86-64-v3", "load_big_endian"},
        // Behind __builtin_cpu_supports, AVX2 still counts as used.
        {"guarded", {"avx2"}, {"avx", "xsave"}, "x86-64-v3", "add_wide"},
        // The table of non-instructions is not read as code.
        {"data_in_text", {"popcnt"}, {}, "x86-64-v2", "after_table"},
        // Nor wrmsr, vmwrite, AVX-512, femms, vprotd and xbegin in a table.
        {"never_run_table", {}, {}, "x86-64", nullptr},
        // Nor AVX-512 in tables that symbols' sizes take in.
        {"lying_sizes", {"popcnt"}, {}, "x86-64-v2", "after_span"},
        // rep bsf runs as BSF without BMI1: reported apart, not as bmi1.
        {"ctz", {}, {}, "x86-64", nullptr},
        // XBEGIN and XEND, run only where CPUID reports RTM: apart, not rtm.
        {"transaction", {}, {}, "x86-64", nullptr},
        // Hand-written, no unwind table, stripped: its AVX2 is still found.
        {"asm_without_cfi", {"avx2"}, {"avx"}, "x86-64-v3", nullptr},
    };
    for (const Case& c : cases) {
        const nlohmann::json file = needsOf(c.name);
        EXPECT_EQ(file["format"], "elf64") << c.name;
        EXPECT_EQ(file["machine"], "x86-64") << c.name;
        EXPECT_EQ(file["level"], c.level) << c.name;
        const std::set<std::string> reported = featuresOf(file);
        for (const std::string& feature : c.reports) {
            EXPECT_TRUE(reported.count(feature)) << c.name << " lacks " << feature;
        }
        for (const std::string& feature : reported) {
            EXPECT_TRUE(c.reports.count(feature) || c.mayAlso.count(feature) ||
                        baseline.count(feature))
                << c.name << " reports " << feature;
        }
        for (const nlohmann::json& use : file["uses"]) {
            if (c.function != nullptr && c.reports.count(use["feature"].get<std::string>())) {
                EXPECT_EQ(use["first"]["symbol"], c.function) << c.name;
                EXPECT_EQ(use["first"]["address"].get<std::string>().rfind("0x", 0), 0u);
                EXPECT_FALSE(use["first"]["text"].get<std::string>().empty());
            }
        }
    }
}

TEST(NeedsPrograms, AnI386ObjectFileNeedsNoLongMode) {
    const nlohmann::json file = needsOf("popcnt_i386", {willamette, coffeeLake});
    EXPECT_EQ(file["format"], "elf32");
    EXPECT_EQ(file["machine"], "i386");
    EXPECT_EQ(file["declaredLevel"], nullptr);
    EXPECT_EQ(file["level"], nullptr);
    ASSERT_EQ(featuresOf(file), std::set<std::string>{"popcnt"});
    // An object file's symbols name offsets in their section.
    EXPECT_EQ(file["uses"][0]["first"]["symbol"], "count_bits");
    EXPECT_EQ(file["processors"][0]["lacking"], nlohmann::json({"popcnt"}));
    EXPECT_EQ(file["processors"][1]["runs"], true);
}

// Features only code that resolvers choose needs, and instructions that
// never fault, apart from what the program requires.
TEST(NeedsPrograms, WhatResolversChooseIsDispatchedNotRequired) {
    const nlohmann::json clones = needsOf("target_clones", {coffeeLake, vermeer});
    const nlohmann::json library = needsOf("picked", {willamette});
    struct Case {
        const nlohmann::json& file;
        const char* feature;
        const char* clone;
    };
    for (const Case& c : {Case{clones, "avx512f", "sum_tripled.avx512f"}, Case{library, "avx2", "add_wide"}}) {
        bool found = false;
        for (const nlohmann::json& use : c.file["uses"]) {
            EXPECT_EQ(use["instructions"], use["required"].get<int>() + use["dispatched"].get<int>());
            if (use["feature"] == c.feature) {
                found = true;
                EXPECT_EQ(use["required"], 0) << c.file["file"];
                EXPECT_GT(use["dispatched"], 0) << c.file["file"];
                EXPECT_EQ(use["first"]["symbol"], c.clone);
            }
        }
        EXPECT_TRUE(found) << c.feature;
    }
    // A Coffee Lake lacks AVX-512: the resolver picks the default clone.
    const nlohmann::json& onCoffeeLake = clones["processors"][0];
    EXPECT_EQ(onCoffeeLake["runs"], true);
    EXPECT_EQ(onCoffeeLake["verdict"], "chooses");
    EXPECT_EQ(onCoffeeLake["lacking"], nlohmann::json::array());
    EXPECT_EQ(onCoffeeLake["lackingDispatched"], nlohmann::json({"avx512f"}));
    // The Pentium 4 has no long mode: required, whatever is dispatched.
    EXPECT_EQ(library["processors"][0]["verdict"], "may fault");
    EXPECT_EQ(library["processors"][0]["lacking"], nlohmann::json({"lm"}));

    const nlohmann::json ctz = needsOf("ctz");
    ASSERT_FALSE(ctz["neverFaulting"].empty());
    EXPECT_EQ(ctz["neverFaulting"][0]["instruction"], "tzcnt");
    EXPECT_EQ(ctz["neverFaulting"][0]["feature"], "bmi1");
    EXPECT_EQ(ctz["neverFaulting"][0]["first"]["symbol"], "main");
    const nlohmann::json transaction = needsOf("transaction");
    std::set<std::string> transactionApart;
    for (const nlohmann::json& use : transaction["neverFaulting"]) {
        if (use["feature"] == "rtm") {
            transactionApart.insert(use["instruction"].get<std::string>());
            EXPECT_EQ(use["first"]["symbol"], "add_in_transaction");
        }
    }
    EXPECT_EQ(transactionApart, (std::set<std::string>{"xbegin", "xend"}));
}

TEST(NeedsPrograms, DataInCodeSectionsIsCountedApart) {
    EXPECT_GE(needsOf("never_run_table")["dataBytes"], 20);
    EXPECT_EQ(needsOf("avx2")["dataBytes"], 0);
}

TEST(NeedsPrograms, WithLibrariesEachLibraryFollowsItsProgram) {
    const ProcessResult run =
        runTarvixInfo({"--json", "--needs", program("use_picked"), "--with-libraries", "--load", coffeeLake});
    const std::vector<nlohmann::json> objects = objectsOf(run);
    ASSERT_GE(objects.size(), 4u) << run.out << run.err;
    EXPECT_EQ(objects[0]["file"], program("use_picked"));
    EXPECT_EQ(objects[0]["missingLibraries"], nlohmann::json::array());
    // Found through its DT_RUNPATH, $ORIGIN: beside the program.
    EXPECT_EQ(objects[1]["file"], program("picked"));
    EXPECT_EQ(objects[1]["loadedBy"], program("use_picked"));
    std::set<std::string> files;
    for (size_t i = 1; i + 1 < objects.size(); ++i) {
        files.insert(objects[i]["file"].get<std::string>().substr(objects[i]["file"].get<std::string>().rfind('/') + 1));
        EXPECT_TRUE(objects[i].contains("loadedBy")) << objects[i]["file"];
    }
    EXPECT_TRUE(files.count("libc.so.6")) << run.out;
    const nlohmann::json& whole = objects.back();
    EXPECT_EQ(whole["file"], nullptr);
    EXPECT_EQ(whole["files"], objects.size() - 1);

    // Moved away from its library, the program names the one it misses.
    const std::string alone = temporaryPath("-use_picked");
    std::filesystem::copy_file(program("use_picked"), alone);
    const ProcessResult missing = runTarvixInfo({"--json", "--needs", alone, "--with-libraries", "--load", coffeeLake});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find(alone + ": needs libpicked.so"), std::string::npos) << missing.err;
    const std::vector<nlohmann::json> found = objectsOf(missing);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0]["missingLibraries"], nlohmann::json({"libpicked.so"}));
    remove(alone.c_str());
}

TEST(NeedsPrograms, ASysrootsLibrariesAreFoundInsideIt) {
    // The program in the image's /bin, its library in /usr/lib/x86_64-linux-gnu,
    // reached through /lib, an absolute link as merged-/usr images have; no
    // C library in the image.
    namespace fs = std::filesystem;
    const std::string root = temporaryPath("-sysroot");
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/usr/lib/x86_64-linux-gnu");
    fs::create_symlink("/usr/lib", root + "/lib");
    fs::copy_file(program("use_picked"), root + "/bin/use_picked");
    fs::copy_file(program("picked"), root + "/usr/lib/x86_64-linux-gnu/libpicked.so");
    const ProcessResult run = runTarvixInfo({"--json", "--needs", root + "/bin/use_picked", "--with-libraries",
                                             "--sysroot", root, "--load", coffeeLake});
    const std::vector<nlohmann::json> objects = objectsOf(run);
    ASSERT_EQ(objects.size(), 3u) << run.out << run.err;
    EXPECT_EQ(objects[0]["missingLibraries"], nlohmann::json({"libc.so.6"}));
    EXPECT_EQ(objects[1]["file"], root + "/usr/lib/x86_64-linux-gnu/libpicked.so");
    EXPECT_EQ(objects[1]["loadedBy"], root + "/bin/use_picked");
    EXPECT_EQ(run.exitCode, 1);
    fs::remove_all(root);
}

TEST(NeedsPrograms, ATreeIsReadOnceAFileWithLoopsNamed) {
    // Two programs, a link to one, a link up the tree, two links to each
    // other and a text file.
    const std::string tree = temporaryPath("-tree");
    namespace fs = std::filesystem;
    fs::create_directories(tree + "/bin/deeper");
    fs::copy_file(program("avx2"), tree + "/bin/avx2");
    fs::copy_file(program("popcnt"), tree + "/bin/popcnt");
    fs::create_symlink("avx2", tree + "/bin/also_avx2");
    fs::create_symlink("..", tree + "/bin/deeper/up");
    fs::create_symlink("loop_b", tree + "/bin/loop_a");
    fs::create_symlink("loop_a", tree + "/bin/loop_b");
    fs::copy_file(coffeeLake, tree + "/bin/notes.txt");
    const ProcessResult run = runTarvixInfo({"--json", "--needs", tree, "--load", coffeeLake});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(tree + "/bin/loop_a: a loop of symbolic links"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(tree + "/bin/deeper/up: a symbolic link that loops back"), std::string::npos) << run.err;
    const std::vector<nlohmann::json> objects = objectsOf(run);
    ASSERT_EQ(objects.size(), 3u) << run.out;
    EXPECT_EQ(objects[0]["file"], tree + "/bin/avx2");
    EXPECT_EQ(objects[1]["file"], tree + "/bin/popcnt");
    EXPECT_EQ(objects[2]["files"], 2);
    EXPECT_EQ(featuresOf(objects[2]).count("avx2"), 1u);
    EXPECT_EQ(featuresOf(objects[2]).count("popcnt"), 1u);
    // One thread or many: the same output.
    EXPECT_EQ(runTarvixInfo({"--json", "--needs", tree, "--load", coffeeLake, "--jobs", "1"}).out, run.out);
    fs::remove_all(tree);
}

#if defined(TARVIX_NEEDS_PE_PROGRAMS)
// The same programs for Windows, as mingw-w64 builds them.
TEST(NeedsPrograms, WindowsProgramsAreReadAsTheirOwnKind) {
    struct Case {
        const char* name;
        const char* format;
        const char* machine;
        const char* feature;
    };
    const Case cases[] = {
        {"pe64_avx2", "pe32+", "x86-64", "avx2"},
        {"pe32_popcnt", "pe32", "i386", "popcnt"},
    };
    for (const Case& test : cases) {
        if (programs().count(test.name) == 0) {
            continue;
        }
        const nlohmann::json file = needsOf(test.name, {willamette, coffeeLake});
        EXPECT_EQ(file["format"], test.format) << test.name;
        EXPECT_EQ(file["machine"], test.machine) << test.name;
        EXPECT_EQ(featuresOf(file).count(test.feature), 1u) << test.name << ": " << file["uses"];
        EXPECT_EQ(file["processors"][0]["runs"], false) << test.name;
        EXPECT_EQ(file["processors"][1]["runs"], true) << test.name << ": " << file["processors"];
    }
}

// A DLL's exported AVX2 function and its TLS callback's POPCNT are found
// from where the image names them (its exports, .pdata, the TLS callback
// list), not as code that only holds together; the AVX-512F of the table
// in its .text is data.
TEST(NeedsPrograms, ADllsCodeStartsAtItsExportsAndTlsCallbacks) {
    for (const char* name : {"pe64_exports", "pe32_exports"}) {
        if (programs().count(name) == 0) {
            continue;
        }
        const nlohmann::json file = needsOf(name, {coffeeLake});
        std::set<std::string> found;
        for (const nlohmann::json& use : file["uses"]) {
            found.insert(use["feature"].get<std::string>());
            EXPECT_EQ(use["guessed"], 0) << name << ": " << use;
            if (use["feature"] == "avx2") {
                EXPECT_EQ(use["first"]["symbol"].get<std::string>().rfind("add_eight", 0), 0u) << name;
            }
        }
        EXPECT_EQ(found.count("avx2"), 1u) << name;
        EXPECT_EQ(found.count("popcnt"), 1u) << name;
        EXPECT_EQ(found.count("avx512f"), 0u) << name;
        EXPECT_EQ(file["processors"][0]["runs"], true) << name;
    }
}
#endif

TEST(NeedsPrograms, VerdictsAgainstRecordedProcessors) {
    struct Case {
        const char* name;
        const std::string& processor;
        std::vector<std::string> lacking;
    };
    const Case cases[] = {
        {"avx2", coffeeLake, {}},
        {"avx2", vermeer, {}},
        {"avx2", willamette, {"avx", "avx2", "lm"}},
        {"avx512f", coffeeLake, {"avx512f"}},
        {"sha", coffeeLake, {"sha_ni"}},
        {"sha", vermeer, {}},
        {"bmi2", willamette, {"bmi2", "lm"}},
    };
    for (const Case& c : cases) {
        const nlohmann::json file = needsOf(c.name, {c.processor});
        ASSERT_EQ(file["processors"].size(), 1u) << c.name;
        const nlohmann::json& verdict = file["processors"][0];
        EXPECT_EQ(verdict["source"], c.processor);
        EXPECT_EQ(verdict["runs"], c.lacking.empty()) << c.name << " on " << c.processor;
        EXPECT_EQ(verdict["lacking"], nlohmann::json(c.lacking)) << c.name << " on " << c.processor;
    }
}

// libc.so.6's pkey_set and pkey_get (pku), which ls never calls: unreached
// in ls's libc, required in libc read alone. And the trampolines that
// ld.so's elf_machine_runtime_setup chooses and stores: dispatched.
TEST(NeedsPrograms, WithLibrariesOnlyWhatTheProgramReachesCounts) {
    const auto pkuOf = [](const nlohmann::json& file) {
        for (const nlohmann::json& use : file["uses"]) {
            if (use["feature"] == "pku") {
                return use;
            }
        }
        return nlohmann::json();
    };
    const std::string libc = "/lib/x86_64-linux-gnu/libc.so.6";
    const std::vector<nlohmann::json> alone = objectsOf(runTarvixInfo({"--json", "--needs", libc, "--load", coffeeLake}));
    ASSERT_EQ(alone.size(), 1u);
    const nlohmann::json pkuAlone = pkuOf(alone[0]);
    ASSERT_TRUE(pkuAlone.is_object()) << alone[0];
    EXPECT_GT(pkuAlone["required"], 0);
    EXPECT_EQ(pkuAlone["unreached"], 0);

    const std::vector<nlohmann::json> objects =
        objectsOf(runTarvixInfo({"--json", "--needs", "/bin/ls", "--with-libraries", "--load", coffeeLake}));
    ASSERT_GE(objects.size(), 3u);
    const std::string loader = "/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2";
    bool loaderRead = false;
    for (const nlohmann::json& file : objects) {
        if (file["file"] == loader) {
            loaderRead = true;
            for (const nlohmann::json& use : file["uses"]) {
                for (const char* chosen : {"xsave", "xsavec", "avx", "avx512f", "avx512vl"}) {
                    if (use["feature"] == chosen) {
                        EXPECT_EQ(use["required"], 0) << use;
                        EXPECT_GT(use["dispatched"], 0) << use;
                    }
                }
            }
        }
        const nlohmann::json pku = pkuOf(file);
        if (file["file"] == libc || file["file"].is_null()) {
            ASSERT_TRUE(pku.is_object()) << file;
            // All of it unreached: in no count of what the program runs.
            EXPECT_EQ(pku["instructions"], 0) << file["file"];
            EXPECT_GT(pku["unreached"], 0) << file["file"];
        }
        for (const nlohmann::json& use : file["uses"]) {
            EXPECT_EQ(use["required"].get<int>() + use["dispatched"].get<int>(), use["instructions"])
                << file["file"] << ": " << use;
        }
    }
    EXPECT_TRUE(loaderRead);
    // Coffee Lake has no PKU: unreached code names it in no verdict.
    const nlohmann::json& verdict = objects.back()["processors"][0];
    for (const char* list : {"lacking", "lackingDispatched"}) {
        for (const nlohmann::json& feature : verdict[list]) {
            EXPECT_NE(feature, "pku") << verdict;
        }
    }
}

TEST(NeedsPrograms, ExitStatusSaysWhetherEveryProcessorRunsEveryFile) {
    EXPECT_EQ(runTarvixInfo({"--needs", program("avx2"), program("aes"), "--load", coffeeLake}).exitCode, 0);
    const ProcessResult lacking = runTarvixInfo({"--needs", program("avx2"), program("sha"), "--load", coffeeLake});
    EXPECT_EQ(lacking.exitCode, 1);
    EXPECT_NE(lacking.out.find(coffeeLake + ": some instruction may fault: lacks sha_ni"), std::string::npos)
        << lacking.out;
    EXPECT_NE(lacking.out.find(coffeeLake + ": every instruction present can run"), std::string::npos);
    EXPECT_NE(lacking.out.find("run-time check"), std::string::npos);
}

TEST(NeedsPrograms, ABadFileIsNamedAndTheOthersStillReported) {
    // A directory of text dumps holds no ELF or PE file: nothing to name.
    const std::string missing = program("avx2") + ".missing";
    const std::string directory = TARVIX_DUMP_DIR;
    const ProcessResult run =
        runTarvixInfo({"--json", "--needs", missing, program("popcnt"), directory, "--load", coffeeLake});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("tarvix-info: " + missing + ": cannot read it"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(directory), std::string::npos) << run.err;
    const std::vector<nlohmann::json> objects = objectsOf(run);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["file"], program("popcnt"));
    EXPECT_EQ(objects[0]["processors"][0]["runs"], true);
    EXPECT_EQ(objects[1]["file"], nullptr);
    EXPECT_EQ(objects[1]["files"], 1);
    EXPECT_EQ(objects[1]["processors"][0]["verdict"], "runs");
}

#if defined(TARVIX_QEMU)

// Under each model, the leaves tarvix-info saves there, and whether each
// program ran to its end or died on an illegal instruction.
TEST(NeedsPrograms, VerdictsMatchWhatHappensUnderQemusProcessorModels) {
    const std::vector<std::string> singleExtension{
        "plain", "avx2", "avx512f", "avx512bw", "bmi2", "aes", "sha", "popcnt", "movbe",
        "never_run_table", "target_clones", "ctz", "asm_without_cfi", "use_picked", "transaction"};
    for (const char* model : {"Nehalem", "Westmere", "Haswell", "Skylake-Server-noTSX-IBRS"}) {
        const std::string dump = temporaryPath(std::string("-") + model + ".txt");
        const ProcessResult save =
            runProcess({TARVIX_QEMU, "-cpu", model, TARVIX_INFO_PATH, "--save", dump});
        ASSERT_EQ(save.exitCode, 0) << model << ": " << save.err;
        std::vector<std::string> arguments{"--json", "--load", dump, "--needs"};
        for (const std::string& name : singleExtension) {
            arguments.push_back(program(name));
        }
        arguments.push_back(program("picked"));
        arguments.push_back("/bin/ls");
        const std::vector<nlohmann::json> files = fileObjectsOf(runTarvixInfo(arguments));
        ASSERT_EQ(files.size(), singleExtension.size() + 2) << model;
        for (size_t i = 0; i < singleExtension.size(); ++i) {
            const ProcessResult ran = runProcess({TARVIX_QEMU, "-cpu", model, program(singleExtension[i])});
            const bool illegal = ran.exitCode == 128 + 4;
            EXPECT_TRUE(ran.exitCode == 0 || illegal) << singleExtension[i] << " on " << model
                                                      << ": exit " << ran.exitCode;
            EXPECT_EQ(files[i]["processors"][0]["runs"], !illegal)
                << singleExtension[i] << " on " << model << ": " << files[i]["processors"][0];
        }
        // The IFUNC library as use_picked loads it, and /bin/ls.
        const bool pickedRan = runProcess({TARVIX_QEMU, "-cpu", model, program("use_picked")}).exitCode == 0;
        EXPECT_EQ(files[singleExtension.size()]["processors"][0]["runs"], pickedRan) << model;
        EXPECT_EQ(runProcess({TARVIX_QEMU, "-cpu", model, "/bin/ls", "/"}).exitCode, 0) << model;
        EXPECT_EQ(files.back()["processors"][0]["runs"], true) << model << ": " << files.back();
        // With the libraries it loads, where ls runs too: glibc's lock
        // elision is RTM, listed apart, and no model here has RTM.
        const std::vector<nlohmann::json> whole =
            objectsOf(runTarvixInfo({"--json", "--load", dump, "--needs", "/bin/ls", "--with-libraries"}));
        ASSERT_FALSE(whole.empty()) << model;
        EXPECT_EQ(whole.back()["processors"][0]["lacking"], nlohmann::json::array()) << model;
        EXPECT_NE(whole.back()["processors"][0]["verdict"], "may fault") << model;
        remove(dump.c_str());
    }
}

#endif

}  // namespace
}  // namespace tarvix::testing
