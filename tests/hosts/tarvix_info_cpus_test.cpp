// tarvix-info --detail over every logical processor: this machine's against
// what its kernel (and hwloc, where installed) counts, and the public dumps
// of whole machines against their own AIDA64 header lines.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

nlohmann::json detailOf(const std::vector<std::string>& arguments, const std::string& input = {}) {
    const ProcessResult run = runTarvixInfo(arguments, input);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return jsonOf(run).value("detail", nlohmann::json::object());
}

// "L2 2048": a cache by its level, kind and size, as both sides give it.
std::string cacheName(uint32_t level, const std::string& type, uint32_t sizeKiB) {
    return "L" + std::to_string(level) + (type == "data" ? "d" : type == "instruction" ? "i" : "") +
           " " + std::to_string(sizeKiB);
}

std::set<std::string> cachesOf(const nlohmann::json& caches) {
    std::set<std::string> names;
    for (const nlohmann::json& cache : caches) {
        names.insert(cacheName(cache["level"], cache["type"], cache["sizeKiB"]));
    }
    return names;
}

// What AIDA64 says of a whole machine: its header's "CPU Type" (8C+16c, or
// N-Core, HexaCore) and "HTT / CMP Units" (threads per core / cores), and
// each section's cache lines by the kind of core ("Intel Core", "Intel
// Atom" in the section's allcpu line).
struct AidaMachine {
    uint32_t threadsPerCore = 0;
    uint32_t cores = 0;
    std::map<std::string, uint32_t> coresByType;
    std::map<std::string, std::set<std::string>> cachesByType;
};

AidaMachine aidaMachineOf(const std::string& path) {
    AidaMachine machine;
    std::ifstream file(path);
    std::string type = "one";
    const std::regex units(R"((HTT|SMT) / CMP Units\s*: (\d+) / (\d+))");
    const std::regex hybrid(R"(CPU Type\s*: (\d+)C\+(\d+)c )");
    const std::regex cache(R"(L(\d) +(Data|Instr\.|Unified) Cache: +(\d+) (KB|MB))");
    for (std::string line; std::getline(file, line);) {
        std::smatch match;
        if (std::regex_search(line, match, units)) {
            machine.threadsPerCore = std::stoul(match[2]);
            machine.cores = std::stoul(match[3]);
        } else if (std::regex_search(line, match, hybrid)) {
            machine.coresByType["performance"] = std::stoul(match[1]);
            machine.coresByType["efficient"] = std::stoul(match[2]);
        } else if (line.rfind("allcpu:", 0) == 0) {
            type = line.find("Intel Atom") != std::string::npos   ? "efficient"
                   : line.find("Intel Core") != std::string::npos ? "performance"
                                                                  : "one";
        } else if (std::regex_search(line, match, cache)) {
            const std::string kind = match[2] == "Data" ? "data" : match[2] == "Instr." ? "instruction" : "unified";
            const uint32_t size = std::stoul(match[3]) * (match[4] == "MB" ? 1024 : 1);
            machine.cachesByType[type].insert(cacheName(std::stoul(match[1]), kind, size));
        }
    }
    return machine;
}

TEST(TarvixInfoCpus, WholeMachinesCountAsTheirAidaHeadersSay) {
    const std::filesystem::path folder = TARVIX_SHARED_CPUID_DIR;
    if (!std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << folder << ": no dumps of whole machines here";
    }
    size_t machines = 0;
    for (const char* name : {"GenuineIntel00B0671_RaptorLake_01_CPUID.txt",
                             "GenuineIntel00A06A4_MeteorLake_10_CPUID.txt",
                             "AuthenticAMD0B40F40_K20_GraniteRidge_02_CPUID.txt",
                             "AuthenticAMD0A20F10_K19_Vermeer2_CPUID.txt",
                             "GenuineIntel00906EA_Coffeelake_CPUID.txt"}) {
        const std::string path = (folder / name).string();
        if (!std::filesystem::exists(path)) {
            continue;
        }
        ++machines;
        const AidaMachine aida = aidaMachineOf(path);
        const nlohmann::json detail = detailOf({"--load", path, "--detail", "--json"});
        const nlohmann::json& topology = detail["topology"];
        EXPECT_EQ(topology["countedFrom"], "cpus") << name;
        EXPECT_EQ(topology["threadsPerCore"], aida.threadsPerCore) << name;
        EXPECT_EQ(topology["coresPerPackage"], aida.cores) << name;
        for (const nlohmann::json& type : detail["coreTypes"]) {
            const std::string kind = type["type"].is_null() ? "one" : type["type"].get<std::string>();
            if (aida.coresByType.count(kind) != 0) {
                EXPECT_EQ(type["cores"], aida.coresByType.at(kind)) << name << " " << kind;
            }
            EXPECT_EQ(cachesOf(type["caches"]), aida.cachesByType.at(kind)) << name << " " << kind;
        }
        EXPECT_EQ(detail["coreTypes"].size(), std::max<size_t>(aida.coresByType.size(), 1)) << name;
    }
    if (machines == 0) {
        GTEST_SKIP() << "none of the machines' dumps in " << folder;
    }
}

// AMD's core complexes and dense cores over the tree's cut-down machines
// (each file names its processor and sources): Strix Point's Zen 5 and Zen
// 5c complexes, the 9950X's two of one core type.
TEST(TarvixInfoCpus, AmdsComplexesAndDenseCoresByCoreType) {
    const std::string machines = std::string(TARVIX_SOURCE_DIR) + "/tests/detail/machines/";
    struct Case {
        const char* file;
        std::vector<std::string> microarchitectures;
    };
    const Case cases[] = {
        {"amd_ryzen_ai9_hx370_strix_point_four_cpus.txt", {"Zen 5", "Zen 5c"}},
        {"amd_ryzen9_9950x_granite_ridge_four_cpus.txt", {"Zen 5"}},
    };
    for (const Case& c : cases) {
        const nlohmann::json detail = detailOf({"--load", machines + c.file, "--detail", "--json"});
        EXPECT_EQ(detail["topology"]["complexes"], 2) << c.file;
        EXPECT_EQ(detail["topology"]["complexesPerPackage"], 2) << c.file;
        std::vector<std::string> named;
        for (const nlohmann::json& type : detail["coreTypes"]) {
            named.push_back(type["microarchitecture"].is_null() ? "(none)" : type["microarchitecture"]);
        }
        EXPECT_EQ(named, c.microarchitectures) << c.file;
    }
}

// Two CPUs of one made-up machine, the second without AVX2 (leaf 7 EBX bit
// 5), as a virtual machine may show them: what a program may use there is
// what both have.
std::string twoCpusOneWithoutAvx2() {
    std::string dump;
    for (const char* leaf7Ebx : {"00000020", "00000000"}) {
        dump += std::string("CPUID 00000000: 00000007-756E6547-6C65746E-49656E69\n"
                            "CPUID 00000001: 000906EA-00100800-7FFAFBFF-BFEBFBFF\n"
                            "CPUID 00000007: 00000000-") +
                leaf7Ebx + "-00000000-00000000 [SL 00]\n";
    }
    return dump;
}

TEST(TarvixInfoCpus, BaselineAndDiffCountWhatEveryCpuOfADumpHas) {
    const std::string both = temporaryPath(".txt");
    const std::string first = temporaryPath("-first.txt");
    const std::string dump = twoCpusOneWithoutAvx2();
    std::ofstream(both) << dump;
    std::ofstream(first) << dump.substr(0, dump.find("CPUID 00000000", 1));

    const nlohmann::json detail = detailOf({"--load", both, "--detail", "--json"});
    EXPECT_EQ(detail["cpusRead"], 2);
    EXPECT_EQ(detail["differing"], nlohmann::json::array({"avx2"}));
    const nlohmann::json baseline = objectOf(runTarvixInfo({"--baseline", "--json", "--load", both}));
    EXPECT_EQ(baseline["partial"], nlohmann::json::array()) << "one dump: nothing partial";
    EXPECT_EQ(std::count(baseline["common"].begin(), baseline["common"].end(), "avx2"), 0)
        << baseline["common"];
    const ProcessResult diff = runTarvixInfo({"--diff", first, both, "--json"});
    EXPECT_EQ(diff.exitCode, 1);
    EXPECT_EQ(objectOf(diff)["onlyA"], nlohmann::json::array({"avx2"}));
    remove(both.c_str());
    remove(first.c_str());
}

// A dump whose CPUs do not make one machine: each CPU that cannot be counted
// is named, and the counts are those of the rest.
TEST(TarvixInfoCpus, CpusThatCannotBeCountedAreNamedAndLeftOut) {
    // Leaf 0xB: two threads a core, the x2APIC ID in EDX.
    const auto cpu = [](const char* vendorWords, const char* leafLimit, const char* apicId) {
        return std::string("CPUID 00000000: ") + leafLimit + "-" + vendorWords + "\n" +
               "CPUID 00000001: 000906EA-00100800-7FFAFBFF-BFEBFBFF\n"
               "CPUID 0000000B: 00000001-00000002-00000100-" + apicId + " [SL 00]\n"
               "CPUID 0000000B: 00000004-00000008-00000201-" + apicId + " [SL 01]\n";
    };
    const char* intel = "756E6547-6C65746E-49656E69";
    const char* amd = "68747541-444D4163-69746E65";
    const std::string dump = cpu(intel, "0000000B", "00000000") + cpu(intel, "0000000B", "00000001") +
                             cpu(amd, "0000000B", "00000002") + cpu(intel, "0000000C", "00000003") +
                             cpu(intel, "0000000B", "00000001") + cpu(intel, "0000000B", "00000004");
    const nlohmann::json detail = detailOf({"--load", "-", "--detail", "--json"}, dump);
    EXPECT_EQ(detail["cpusRead"], 6);
    EXPECT_EQ(detail["notes"],
              (nlohmann::json{
                  "CPU 2: its vendor \"AuthenticAMD\" is not the first CPU's \"GenuineIntel\": left out",
                  "CPU 3: its leaf 0x0 names 0xC as the highest, the first CPU's 0xB: left out",
                  "CPU 4: repeats the APIC ID 0x1 of CPU 1: left out of the counts"}));
    // CPUs 0, 1 and 5: two cores, one of them with both threads.
    EXPECT_EQ(detail["topology"]["cores"], 2);
    EXPECT_EQ(detail["topology"]["threadsPerCore"], 2);
    EXPECT_EQ(detail["topology"]["logicalPerPackage"], 3);
}

#if defined(__linux__) && !defined(TARVIX_SANITIZED)
std::string firstLineOf(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

TEST(TarvixInfoCpus, CountsWhatTheKernelShowsOfThisMachine) {
    const std::filesystem::path cpus = "/sys/devices/system/cpu";
    if (!std::filesystem::exists(cpus / "cpu0/topology/core_id")) {
        GTEST_SKIP() << "the kernel shows no topology";
    }
    const nlohmann::json detail = detailOf({"--detail", "--json", "--no-clock"});
    const uint32_t read = detail["cpusRead"];
    if (read != detail["topology"].value("online", 0u)) {
        GTEST_SKIP() << "this process may not run on every online CPU";
    }
    // Cores by their siblings, packages by their ids, each cache instance by
    // the CPUs the kernel lists as sharing it.
    std::set<std::string> cores;
    std::set<std::string> packages;
    std::map<std::string, std::set<std::string>> instances;
    std::map<std::string, size_t> sharing;
    size_t mostSiblings = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cpus)) {
        const std::string name = entry.path().filename().string();
        if (!std::regex_match(name, std::regex("cpu[0-9]+")) ||
            !std::filesystem::exists(entry.path() / "topology")) {
            continue;
        }
        const std::string siblings = firstLineOf(entry.path() / "topology/thread_siblings_list");
        cores.insert(siblings);
        packages.insert(firstLineOf(entry.path() / "topology/physical_package_id"));
        mostSiblings = std::max<size_t>(mostSiblings, std::count(siblings.begin(), siblings.end(), ',') +
                                                          std::count(siblings.begin(), siblings.end(), '-') + 1);
        for (const auto& index : std::filesystem::directory_iterator(entry.path() / "cache")) {
            if (index.path().filename().string().rfind("index", 0) != 0) {
                continue;
            }
            std::string type = firstLineOf(index.path() / "type");
            type[0] = static_cast<char>(tolower(type[0]));
            const std::string cache = cacheName(std::stoul(firstLineOf(index.path() / "level")), type,
                                                std::stoul(firstLineOf(index.path() / "size")));
            const std::string shared = firstLineOf(index.path() / "shared_cpu_map");
            instances[cache].insert(shared);
            size_t cpusSharing = 0;
            for (const char digit : shared) {
                cpusSharing += isxdigit(static_cast<unsigned char>(digit))
                                   ? __builtin_popcount(std::stoul(std::string(1, digit), nullptr, 16))
                                   : 0;
            }
            sharing[cache] = std::max(sharing[cache], cpusSharing);
        }
    }
    const nlohmann::json& topology = detail["topology"];
    EXPECT_EQ(topology["packages"], packages.size());
    EXPECT_EQ(topology["cores"], cores.size());
    EXPECT_EQ(topology["threadsPerCore"], mostSiblings);
    for (const nlohmann::json& cache : detail["caches"]) {
        const std::string name = cacheName(cache["level"], cache["type"], cache["sizeKiB"]);
        ASSERT_EQ(instances.count(name), 1u) << name;
        EXPECT_EQ(cache["instances"], instances[name].size()) << name;
        EXPECT_EQ(cache["cpusPerInstance"], sharing[name]) << name;
    }

    // hwloc's count, where it is installed.
    const auto hwlocCount = [](const char* kind) {
        const std::string command = std::string("lstopo-no-graphics --only ") + kind + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        size_t lines = 0;
        for (int c; pipe != nullptr && (c = fgetc(pipe)) != EOF;) {
            lines += c == '\n' ? 1 : 0;
        }
        return pipe != nullptr && pclose(pipe) == 0 ? lines : 0;
    };
    if (hwlocCount("pu") != 0) {
        EXPECT_EQ(hwlocCount("package"), topology["packages"]);
        EXPECT_EQ(hwlocCount("core"), topology["cores"]);
        EXPECT_EQ(hwlocCount("pu"), read);
    }
}
#endif

}  // namespace
}  // namespace tarvix::testing
