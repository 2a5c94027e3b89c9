// tarvix-info --detail on this machine against what its own system says of
// it, the whole reading saved and loaded back, and the names --has accepts.
#include <ctype.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

nlohmann::json detailOf(const ProcessResult& run) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json object = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_TRUE(object.is_object() && object.contains("detail")) << run.out;
    return object.is_object() ? object.value("detail", nlohmann::json()) : nlohmann::json();
}

// The names --list-names lists; with bitsOnly those it gives a CPUID bit,
// not the library's own, the aliases and the derived names.
std::set<std::string> listedNames(bool bitsOnly = false) {
    const ProcessResult listed = runTarvixInfo({"--list-names"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    std::set<std::string> names;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (!bitsOnly || (tab + 1 < line.size() && isxdigit(static_cast<unsigned char>(line[tab + 1])))) {
            names.insert(line.substr(0, tab));
        }
    }
    return names;
}

#if defined(__linux__) && !defined(TARVIX_SANITIZED)
std::set<std::string> wordsOf(const std::string& text) {
    std::istringstream words(text);
    std::set<std::string> found;
    for (std::string word; words >> word;) {
        found.insert(word);
    }
    return found;
}

// The kernel shows a CPUID bit's flag only when the bit is set (it clears
// some it distrusts, and adds synthetic flags that are no name here).
TEST(TarvixInfoDetail, FeaturesHaveEveryFlagOfProcCpuinfoTheTableNames) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line) && line.compare(0, 5, "flags") != 0) {
    }
    if (line.empty()) {
        GTEST_SKIP() << "no flags in /proc/cpuinfo";
    }
    const std::set<std::string> kernel = wordsOf(line.substr(line.find(':') + 1));
    const nlohmann::json detail = detailOf(runTarvixInfo({"--detail", "--json", "--no-clock"}));
    std::set<std::string> ours;
    for (const nlohmann::json& name : detail["features"]) {
        ours.insert(name.get<std::string>());
    }
    for (const std::string& name : listedNames(true)) {
        if (kernel.count(name) != 0) {
            EXPECT_EQ(ours.count(name), 1u) << name << " is in /proc/cpuinfo";
        }
    }
}

// glibc's loader marks the levels it would search for libraries.
TEST(TarvixInfoDetail, LevelIsTheHighestTheLoaderSupports) {
    FILE* loader = popen("/lib64/ld-linux-x86-64.so.2 --help 2>/dev/null", "r");
    ASSERT_NE(loader, nullptr);
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, loader) != nullptr) {
        text += buffer;
    }
    pclose(loader);
    std::string supported;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(supported, searched)") != std::string::npos && supported.empty()) {
            std::istringstream words(line);
            words >> supported;
        }
    }
    if (text.find("x86-64-v2") == std::string::npos) {
        GTEST_SKIP() << "the loader lists no levels";
    }
    const nlohmann::json detail = detailOf(runTarvixInfo({"--detail", "--json", "--no-clock"}));
    EXPECT_EQ(detail["level"], supported.empty() ? nlohmann::json("x86-64")
                                                 : nlohmann::json(supported));
}
#endif

TEST(TarvixInfoDetail, SavedSubLeavesLoadAsTheSameDetail) {
    const std::string dump = temporaryPath(".txt");
    const ProcessResult save = runTarvixInfo({"--save", dump});
    ASSERT_EQ(save.exitCode, 0) << save.err;
    const nlohmann::json live = detailOf(runTarvixInfo({"--detail", "--json", "--no-clock"}));
    const nlohmann::json loaded = detailOf(runTarvixInfo({"--detail", "--json", "--load", dump}));
    EXPECT_EQ(loaded["features"], live["features"]);
    EXPECT_EQ(loaded["hypervisors"], live["hypervisors"]);
    remove(dump.c_str());
}

// --detail --json's object for every recorded processor of the tree, held
// against the copy taken before the decoders were rebuilt on the catalogue.
TEST(TarvixInfoDetail, EveryRecordedProcessorsDetailIsAsStored) {
    std::ifstream stored(std::string(TARVIX_SOURCE_DIR) + "/tests/detail/detail_json_expected.txt");
    ASSERT_TRUE(stored) << "no stored detail";
    size_t compared = 0;
    for (std::string line; std::getline(stored, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string path = std::string(TARVIX_SOURCE_DIR) + "/" + line.substr(0, tab);
        EXPECT_EQ(detailOf(runTarvixInfo({"--detail", "--json", "--load", path})),
                  nlohmann::json::parse(line.substr(tab + 1)))
            << path;
        ++compared;
    }
    EXPECT_GT(compared, 0u);
}

TEST(TarvixInfoDetail, HasAcceptsEveryListedNameWhateverItsCase) {
    const std::set<std::string> names = listedNames();
    for (const char* name : {"sse2", "k6_mtrr", "sse5", "avx2", "sha_ni", "prefetchi", "3dnow",
                             "sse3", "lzcnt", "ibpb"}) {
        EXPECT_EQ(names.count(name), 1u) << name;
    }
    const std::string k6 = processorFile("amd_k6_2_chomper_stepping0");
    const ProcessResult has = runTarvixInfo({"--load", k6, "--has", "SSE2,3DNow,MMX"});
    EXPECT_EQ(has.exitCode, 1);
    EXPECT_EQ(has.out, k6 + ": no SSE2\n");

    // An unknown name is near one it begins or that begins it, before one a
    // short edit away.
    struct Unknown {
        const char* asked;
        const char* suggested;
    };
    const Unknown unknowns[] = {
        {"avx3", "avx"}, {"avx512", "avx512f"}, {"popcn", "popcnt"}, {"bmi", "bmi1"},
    };
    for (const Unknown& c : unknowns) {
        const ProcessResult unknown = runTarvixInfo({"--load", k6, "--has", c.asked});
        EXPECT_EQ(unknown.exitCode, 2) << c.asked;
        EXPECT_NE(unknown.err.find(std::string("did you mean \"") + c.suggested + "\"?"),
                  std::string::npos)
            << unknown.err;
    }
}

TEST(TarvixInfoDetail, HasTakesAliasesAndTheDerivedNames) {
    // A made-up Intel with SSE3 and PCLMULQDQ (leaf 1 ECX bits 0 and 1), its
    // speculation controls (leaf 7 EDX bits 26, 27 and 31), LAHF and LZCNT
    // (0x80000001 ECX bits 0 and 5).
    const std::string intel = temporaryPath(".txt");
    FILE* dump = fopen(intel.c_str(), "w");
    ASSERT_NE(dump, nullptr);
    fputs("CPUID 00000000: 00000007-756E6547-6C65746E-49656E69\n"
          "CPUID 00000001: 000906EA-00000000-00000003-00000001\n"
          "CPUID 00000007: 00000000-00000000-00000000-8C000000\n"
          "CPUID 80000000: 80000001-00000000-00000000-00000000\n"
          "CPUID 80000001: 00000000-00000000-00000021-00000000\n",
          dump);
    fclose(dump);
    const std::string k6 = processorFile("amd_k6_2_chomper_stepping0");
    const char* const names = "sse3,LZCNT,pclmul,sahf,ibpb,ibrs,stibp,ssbd,avx512vbmi2";
    const ProcessResult has = runTarvixInfo({"--load", intel, "--has", names});
    EXPECT_EQ(has.exitCode, 1) << has.err;
    EXPECT_EQ(has.out, intel + ": no avx512vbmi2\n");
    remove(intel.c_str());
    const ProcessResult lacks = runTarvixInfo({"--load", k6, "--has", "sse3,lzcnt,ibpb"});
    EXPECT_EQ(lacks.exitCode, 1) << lacks.err;
    EXPECT_EQ(lacks.out, k6 + ": no sse3\n" + k6 + ": no lzcnt\n" + k6 + ": no ibpb\n");
    const ProcessResult listed = runTarvixInfo({"--list-names"});
    EXPECT_NE(listed.out.find("\nsse3\talias of pni\t-\n"), std::string::npos);
    EXPECT_NE(listed.out.find("\nibpb\tspec_ctrl or amd_ibpb\t-\n"), std::string::npos);
}

// A processor with AVX whose operating system never set OSXSAVE: AVX is
// there, and no program may use it.
TEST(TarvixInfoDetail, HasAnswersWhatAProgramMayUseUnlessAskedForTheBit) {
    const std::string dump = temporaryPath(".txt");
    std::ofstream(dump) << "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n"
                           "CPUID 00000001: 000206A7-00000800-14000000-078BFBFF\n";
    const ProcessResult usable = runTarvixInfo({"--load", dump, "--has", "sse2,AVX"});
    EXPECT_EQ(usable.exitCode, 1);
    EXPECT_EQ(usable.out, dump + ": AVX present but not usable: the operating system has not "
                                 "enabled XSAVE (OSXSAVE clear)\n");
    const ProcessResult bit = runTarvixInfo({"--load", dump, "--has", "sse2,AVX", "--cpuid-bit"});
    EXPECT_EQ(bit.exitCode, 0) << bit.out;
    const nlohmann::json detail = detailOf(runTarvixInfo({"--load", dump, "--detail", "--json"}));
    EXPECT_EQ(detail["osDisabled"], nlohmann::json::array({"avx"}));
    EXPECT_EQ(detail["xcr0"], nullptr);
    EXPECT_EQ(detail["osxsave"], false);
    remove(dump.c_str());
}

}  // namespace
}  // namespace tarvix::testing
