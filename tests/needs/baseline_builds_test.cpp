// --baseline's option lines judged by what they build: for each set of
// recorded processors and each GCC and Clang of this machine, the line it
// prints is accepted by that compiler, a program built with it needs
// nothing a processor of the set lacks (--needs), and under QEMU's model of
// the processor, it runs.
#include <gtest/gtest.h>
#include <stdio.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

struct InstalledCompiler {
    std::string command;
    std::string kind;     // "gcc", "clang"
    std::string version;  // "12.2.0"
};

std::string firstLine(const ProcessResult& run) {
    return run.exitCode == 0 ? run.out.substr(0, run.out.find('\n')) : std::string();
}

// Debian's gcc-11, gcc-12 and clang-13 to clang-19 (scripts/packages.table);
// those missing are skipped.
std::vector<InstalledCompiler> installedCompilers() {
    std::vector<InstalledCompiler> found;
    for (int major = 11; major <= 15; ++major) {
        const std::string command = "gcc-" + std::to_string(major);
        const std::string version = firstLine(runProcess({"/usr/bin/env", command, "-dumpfullversion"}));
        if (!version.empty()) {
            found.push_back({command, "gcc", version});
        }
    }
    for (int major = 13; major <= 22; ++major) {
        const std::string command = "clang-" + std::to_string(major);
        const std::string version = firstLine(runProcess({"/usr/bin/env", command, "-dumpversion"}));
        if (!version.empty()) {
            found.push_back({command, "clang", version});
        }
    }
    return found;
}

struct ProcessorSet {
    std::string name;
    std::vector<std::string> dumps;
    std::string qemuModel;  // empty: QEMU does not model it
};

// What goes wrong for one compiler over every set.
std::vector<std::string> problemsOf(const InstalledCompiler& compiler, const std::vector<ProcessorSet>& sets) {
    std::vector<std::string> problems;
    for (const ProcessorSet& set : sets) {
        const std::string name = compiler.command + " (" + compiler.version + ") for " + set.name;
        std::vector<std::string> arguments{"--baseline", "--json", "--compiler", compiler.kind,
                                           "--compiler-version", compiler.version, "--load"};
        arguments.insert(arguments.end(), set.dumps.begin(), set.dumps.end());
        const nlohmann::json baseline = objectOf(runTarvixInfo(arguments));
        if (!baseline.is_object() || !baseline["march"].is_string()) {
            problems.push_back(name + ": no -march in " + baseline.dump());
            continue;
        }
        std::vector<std::string> line{baseline["march"].get<std::string>()};
        if (baseline["mtune"].is_string()) {
            line.push_back(baseline["mtune"].get<std::string>());
        }
        for (const nlohmann::json& option : baseline["options"]) {
            line.push_back(option.get<std::string>());
        }
        std::string text;
        for (const std::string& word : line) {
            text += " " + word;
        }
        const std::string program = temporaryPath("-" + compiler.command + "-" + set.name);
        std::vector<std::string> build{"/usr/bin/env", compiler.command, "-Werror", "-O3"};
        build.insert(build.end(), line.begin(), line.end());
        build.insert(build.end(), {TARVIX_VECTOR_LOOPS_SOURCE, "-o", program});
        const ProcessResult built = runProcess(build);
        if (built.exitCode != 0) {
            problems.push_back(name + ": refuses" + text + ": " + built.err);
            continue;
        }
        std::vector<std::string> needs{"--json", "--needs", program, "--load"};
        needs.insert(needs.end(), set.dumps.begin(), set.dumps.end());
        const nlohmann::json verdicts = objectOf(runTarvixInfo(needs));
        if (!verdicts.is_object() || !verdicts["processors"].is_array()) {
            problems.push_back(name + ": --needs says " + verdicts.dump());
            remove(program.c_str());
            continue;
        }
        for (const nlohmann::json& verdict : verdicts["processors"]) {
            if (verdict["runs"] != true) {
                problems.push_back(name + ":" + text + " builds what " + verdict.dump() + " cannot run");
            }
        }
#if defined(TARVIX_QEMU)
        if (!set.qemuModel.empty()) {
            const ProcessResult ran = runProcess({TARVIX_QEMU, "-cpu", set.qemuModel, program});
            if (ran.exitCode != 0) {
                problems.push_back(name + ":" + text + " builds what exits " +
                                   std::to_string(ran.exitCode) + " under QEMU");
            }
        }
#endif
        remove(program.c_str());
    }
    return problems;
}

TEST(BaselineBuilds, EachCompilersLineBuildsWhatEveryProcessorOfTheSetRuns) {
    const std::string fleet = TARVIX_FLEET_DIR;
    const std::string coffeeLake = fleet + "/intel_core_i7_8700k_coffeelake.txt";
    const std::string vermeer = fleet + "/amd_ryzen9_5900x_vermeer.txt";
    const std::string epyc = std::string(TARVIX_PROCESSOR_DIR) + "/amd_epyc_zen3_virtual.txt";
    std::vector<ProcessorSet> sets = {
        {"coffee-lake", {coffeeLake}, ""},
        {"vermeer", {vermeer}, ""},
        {"both", {coffeeLake, vermeer}, ""},
        {"epyc-zen3-virtual", {epyc, vermeer}, ""},
        {"granite-rapids", {fleet + "/intel_xeon_granite_rapids.txt"}, ""},
        {"granite-rapids-with-sgx", {fleet + "/made_up_granite_rapids_with_sgx.txt"}, ""},
        {"zen5", {fleet + "/amd_ryzen9_9950x_granite_ridge.txt"}, ""},
    };
    std::vector<std::string> saved;
#if defined(TARVIX_QEMU)
    for (const char* model : {"Nehalem", "SandyBridge", "Haswell-noTSX", "Skylake-Server-noTSX-IBRS",
                              "Icelake-Server-noTSX", "EPYC-Rome"}) {
        const std::string dump = temporaryPath(std::string("-") + model + ".txt");
        const ProcessResult save = runProcess({TARVIX_QEMU, "-cpu", model, TARVIX_INFO_PATH, "--save", dump});
        ASSERT_EQ(save.exitCode, 0) << model << ": " << save.err;
        sets.push_back({model, {dump}, model});
        saved.push_back(dump);
    }
#endif
    const std::vector<InstalledCompiler> compilers = installedCompilers();
    std::vector<std::vector<std::string>> problems(compilers.size());
    std::vector<std::thread> threads;
    for (size_t at = 0; at < compilers.size(); ++at) {
        threads.emplace_back([&, at] { problems[at] = problemsOf(compilers[at], sets); });
    }
    for (size_t at = 0; at < threads.size(); ++at) {
        threads[at].join();
        EXPECT_EQ(problems[at], std::vector<std::string>{}) << compilers[at].command;
    }
    for (const std::string& dump : saved) {
        remove(dump.c_str());
    }
}

}  // namespace
}  // namespace tarvix::testing
