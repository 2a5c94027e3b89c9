// tarvix-info's command line: parsed and checked into the options, or the
// exit status that a bad or finished command line (--help) ends with.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "compiler.h"
#include "console.h"

namespace tarvix::info {

constexpr const char* standardStream = "-";

enum class Mode {
    report,     // the report, JSON lines or --has answers of each processor
    save,       // one processor's leaves as a dump
    listNames,  // every name --has accepts
    baseline,   // what every processor read has in common
    diff,       // two processors against each other
    needs,      // what the instructions of binaries need, against processors
};

struct Options {
    Mode mode = Mode::report;
    bool json = false;
    bool noClock = false;
    bool detail = false;
    // This processor too, beside the dumps; without any dump it is the one.
    bool live = false;
    std::vector<std::string> loadPaths;
    // A file of further dump paths ('-': standard input), one a line or
    // NUL-separated.
    std::string filesFrom;
    bool nullSeparated = false;
    // The names --has asks about, split at commas, as given.
    std::vector<std::string> wanted;
    // --has asks for the CPUID bits alone, not whether a program may use them.
    bool cpuidBit = false;
    std::string savePath;
    std::vector<std::string> diffPaths;
    std::vector<std::string> needsPaths;
    // --baseline's compiler and version; unnamed, read from PATH.
    std::optional<CompilerKind> compiler;
    std::optional<CompilerVersion> compilerVersion;
    // --needs: each program's libraries too, found as the loader finds them,
    // inside sysroot where one is given.
    bool withLibraries = false;
    std::string sysroot;
    unsigned jobs = 0;  // 0: every core

    // Whether this processor is among those read.
    bool includesLive() const { return live || (loadPaths.empty() && filesFrom.empty()); }
};

// The options, or the exit status to end with (0 after --help or --version).
std::variant<Options, int> parseOptions(int argc, const char* const* argv, const Console& console);

}  // namespace tarvix::info
