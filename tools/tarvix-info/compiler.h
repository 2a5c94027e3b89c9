// Which compiler --baseline writes its options for: GCC or Clang, and the
// version whose options and -march definitions count.
#pragma once

#include <optional>
#include <string>

namespace tarvix::info {

enum class CompilerKind { gcc, clang };

struct CompilerVersion {
    int major = 0;
    int minor = 0;
};

bool operator<=(const CompilerVersion& left, const CompilerVersion& right);

// A span of versions, both ends included.
struct VersionRange {
    CompilerVersion first;
    CompilerVersion last;

    bool holds(const CompilerVersion& version) const {
        return first <= version && version <= last;
    }
};

// Before and after every version the tables name: the ends of a range open
// on one side.
constexpr CompilerVersion earliest{0, 0};
constexpr CompilerVersion latest{9999, 0};

// Every version the tables cover and later.
constexpr VersionRange always{earliest, latest};

constexpr VersionRange since(int major, int minor = 0) {
    return {{major, minor}, latest};
}

struct Compiler {
    CompilerKind kind = CompilerKind::gcc;
    CompilerVersion version;
    // The command the version was read from; empty when the command line
    // named the version, or when none was found and the newest is assumed.
    std::string readFrom;
    bool assumed = false;
};

// "gcc" or "clang"; null for another name.
std::optional<CompilerKind> compilerKindNamed(const std::string& name);
const char* compilerKindName(CompilerKind kind);  // "gcc", "clang"
const char* compilerTitle(CompilerKind kind);     // "GCC", "Clang"

// "12", "12.2", "12.2.0" (the patch level does not count); nothing for
// anything else.
std::optional<CompilerVersion> parseCompilerVersion(const std::string& text);
std::string versionText(const CompilerVersion& version);  // "12.2"

// The oldest and newest versions of each compiler that the tables cover.
CompilerVersion oldestCovered(CompilerKind kind);
CompilerVersion newestCovered(CompilerKind kind);

}  // namespace tarvix::info
