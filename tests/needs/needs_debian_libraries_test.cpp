// tarvix-info --needs on libraries as Debian ships them (the test suite's
// packages, scripts/packages.table): what their constant tables decode as is
// not reported, the hand-written AVX2 and AVX-512 of the codecs still is,
// and glibc's AVX2 and AVX-512 are only what its resolvers choose.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

struct Counts {
    long long required = 0, dispatched = 0;
};

// Each feature's required and dispatched instructions; empty, after a
// failure naming the package, when the library is not installed.
std::map<std::string, Counts> usesOf(const std::string& path, const char* package) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        ADD_FAILURE() << path << " is missing: install " << package << " (scripts/ensure-packages x86_64-linux)";
        return {};
    }
    const ProcessResult run = runTarvixInfo({"--json", "--needs", path});
    const nlohmann::json file = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_TRUE(file.is_object()) << run.out << run.err;
    std::map<std::string, Counts> uses;
    for (const nlohmann::json& use : file["uses"]) {
        uses[use["feature"].get<std::string>()] = {use["required"].get<long long>(),
                                                   use["dispatched"].get<long long>()};
    }
    return uses;
}

const std::string libraries = "/usr/lib/x86_64-linux-gnu/";

TEST(NeedsDebianLibraries, ConstantTablesInTextAreNotCode) {
    // A linear sweep over libcrypto's tables finds these; no code of it
    // runs them.
    const std::map<std::string, Counts> uses = usesOf(libraries + "libcrypto.so.3", "libssl3");
    for (const char* feature : {"vmx", "msr", "3dnow", "rtm", "svm", "smx"}) {
        EXPECT_EQ(uses.count(feature), 0u) << feature;
    }
    // Its own assembly, with CFI, is still read.
    for (const char* feature : {"aes", "avx2", "avx512f", "sha_ni", "adx"}) {
        EXPECT_GT(uses.count(feature) ? uses.at(feature).required : 0, 0) << feature;
    }
}

TEST(NeedsDebianLibraries, AssemblyWithoutUnwindTablesIsStillRequired) {
    struct Case {
        const char* file;
        const char* package;
        std::vector<const char*> features;
    };
    const Case cases[] = {
        {"libdav1d.so.6", "libdav1d6", {"avx2", "avx512f", "avx512bw"}},
        {"libx264.so.164", "libx264-164", {"avx2", "avx512f"}},
        {"libavcodec.so.59", "libavcodec59", {"avx2"}},
        {"libjpeg.so.62", "libjpeg62-turbo", {"avx2"}},
    };
    for (const Case& c : cases) {
        const std::map<std::string, Counts> uses = usesOf(libraries + c.file, c.package);
        for (const char* feature : c.features) {
            EXPECT_GT(uses.count(feature) ? uses.at(feature).required : 0, 100) << c.file << ": " << feature;
        }
    }
}

TEST(NeedsDebianLibraries, GlibcsVectorCodeIsDispatched) {
    struct Case {
        const char* file;
        std::vector<const char*> features;
    };
    const Case cases[] = {
        {"libc.so.6", {"avx", "avx2", "bmi2", "avx512f", "avx512bw", "avx512vl"}},
        {"libm.so.6", {"fma", "fma4"}},
    };
    for (const Case& c : cases) {
        const std::map<std::string, Counts> uses = usesOf(libraries + c.file, "libc6");
        for (const char* feature : c.features) {
            ASSERT_EQ(uses.count(feature), 1u) << c.file << ": " << feature;
            EXPECT_EQ(uses.at(feature).required, 0) << c.file << ": " << feature;
            EXPECT_GT(uses.at(feature).dispatched, 0) << c.file << ": " << feature;
        }
    }
}

}  // namespace
}  // namespace tarvix::testing
