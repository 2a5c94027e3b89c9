#include "info.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "capability_names.h"
#include "dump_reader.h"
#include "leaf_dump.h"
#include "platform/platform.h"
#include "replay_seam.h"
#include "report.h"
#include "tarvix.h"

namespace tarvix::info {

namespace {

using replay::Recording;

constexpr const char* standardStream = "-";
constexpr const char* standardInputName = "standard input";
constexpr const char* thisProcessorName = "this processor";

constexpr const char* formatsFooter =
    "--load reads these leaf lines, told apart line by line:\n"
    "  CPUID 00000001: 00A00F11-0E100800-FFFA3203-178BFBFD   (AIDA64, InstLatx64, --save)\n"
    "  0x00000001 0x00: eax=0x00a00f11 ebx=0x0e100800 ...     (cpuid -r; also 0x00000001:)\n"
    "  basic_cpuid[1]=00a00f11 0e100800 fffa3203 178bfbfd    (libcpuid; ext_cpuid[N])\n"
    "  eax in: 0x00000001, eax = 00a00f11 ebx = 0e100800 ... (x86info)\n"
    "  00000001 ******** => 00A00F11 0E100800 FFFA3203 ...   (Intel SDE)\n"
    "Other lines are skipped; each dump gives its first processor.\n"
    "Exit status: 0 done (and with --has: every processor has every name), 1 bad\n"
    "input or output (or a name lacking), 2 bad command line.";

Recording recording;
replay::RecordedProcessor loadedProcessor;

struct Options {
    bool json = false;
    bool noClock = false;
    std::string savePath;
    std::vector<std::string> loadPaths;
    std::vector<std::string> hasLists;
    bool save = false;
    std::vector<std::string> wanted;
};

// Where one processor came from: its name in messages and in JSON.
struct Source {
    std::string shown;
    std::string json;
};

int badLine(const Console& console, const std::string& message) {
    console.err << "tarvix-info: " << message << " (tarvix-info --help lists the options)\n";
    return badCommandLine;
}

bool isDirectory(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// An option's value: not empty, and not an option that it swallowed.
bool checkValue(const Console& console, const char* option, const std::string& value,
                const char* what, int& status) {
    if (value.empty()) {
        status = badLine(console, std::string(option) + ": an empty " + what);
        return false;
    }
    if (value[0] == '-' && value != standardStream) {
        status = badLine(console, std::string(option) + ": \"" + value + "\" is an option, not a " +
                                      what);
        return false;
    }
    return true;
}

// The command line's own checks, beyond CLI11's; fills options.wanted.
bool checkOptions(const Console& console, Options& options, int& status) {
    size_t fromStandardInput = 0;
    for (const std::string& path : options.loadPaths) {
        if (!checkValue(console, "--load", path, "FILE", status)) {
            return false;
        }
        fromStandardInput += path == standardStream ? 1 : 0;
    }
    if (fromStandardInput > 1) {
        status = badLine(console, "--load: standard input ('-') at most once");
        return false;
    }
    if (options.save) {
        if (!checkValue(console, "--save", options.savePath, "FILE", status)) {
            return false;
        }
        if (options.loadPaths.size() > 1) {
            status = badLine(console, "--save writes one processor: give --load one dump");
            return false;
        }
    }
    for (const std::string& list : options.hasLists) {
        size_t start = 0;
        for (;;) {
            const size_t comma = list.find(',', start);
            const std::string name = list.substr(start, comma - start);
            if (!checkValue(console, "--has", name, "NAME", status)) {
                return false;
            }
            if (!isCapabilityName(name.c_str())) {
                status = badLine(console, "--has: \"" + name +
                                              "\" is not a capability name the library reports");
                return false;
            }
            options.wanted.push_back(name);
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    return true;
}

int fail(const Console& console, const std::string& message) {
    console.err << "tarvix-info: " << message << '\n';
    return badInput;
}

int saveLeaves(const Console& console, const std::string& path) {
    if (!platform::hasIdentificationInstruction()) {
        return fail(console,
                    "this processor has no identification instruction (CPUID): no leaves to save");
    }
    if (path == standardStream) {
        writeLeafDump(console.out, console.err);
        return done;
    }
    if (isDirectory(path)) {
        return fail(console, path + ": is a directory, not a file to write");
    }
    // Written whole first: a failed save leaves the old dump as it was.
    std::ostringstream leaves;
    writeLeafDump(leaves, console.err);
    std::string reason;
    if (!writeFileAtomically(path, leaves.str(), reason)) {
        return fail(console, path + ": cannot write it: " + reason);
    }
    return done;
}

// Each processor from an empty record: a probe leaves the fields that a
// processor does not answer (its brand string without the leaves) as it
// found them.
void probeAfresh() {
    ProcInfo = ProcInfoRec{};
    lib_start();
    getCPUInfo();
}

// A probe of this processor sleeps for the clock measurement.
void probeWithTheClock(const Console& console) {
    const char notice[] = "tarvix-info: measuring the clock rate (about one second)...";
    if (console.errIsTerminal) {
        console.err << notice << std::flush;
    }
    probeAfresh();
    if (console.errIsTerminal) {
        console.err << '\r' << std::string(sizeof notice - 1, ' ') << '\r' << std::flush;
    }
}

// Answers --has for the probed processor: one line per name it lacks.
bool hasEveryWanted(const Console& console, const Options& options, const Source& source) {
    bool hasAll = true;
    for (const std::string& name : options.wanted) {
        if (!listHas(name.c_str())) {
            hasAll = false;
            // JSON lines keep standard output to themselves.
            if (options.json) {
                console.err << "tarvix-info: ";
            }
            (options.json ? console.err : console.out) << source.shown << ": no " << name << '\n';
        }
    }
    return hasAll;
}

// Prints what the options ask of the probed processor; false when it lacks
// a name --has asked for.
bool writeProbed(const Console& console, const Options& options, const Source& source,
                 ClockSource clock, bool first) {
    const bool hasAll = hasEveryWanted(console, options, source);
    if (options.json) {
        writeJsonLine(console.out, source.json.c_str());
    } else if (options.wanted.empty()) {
        if (clock == ClockSource::recordedDump) {
            console.out << (first ? "" : "\n") << "== " << source.shown << " ==\n";
        }
        writeReport(console.out, clock, console.columns);
    }
    lib_shutdown();
    return hasAll;
}

int runOnThisProcessor(const Console& console, const Options& options) {
    const bool measure = !options.noClock && !options.save && options.wanted.empty();
    recording = Recording{nullptr, measure, 0};
    if (options.save) {
        return saveLeaves(console, options.savePath);
    }
    if (measure) {
        probeWithTheClock(console);
    } else {
        probeAfresh();
    }
    const Source source{thisProcessorName, thisProcessorName};
    return writeProbed(console, options, source,
                       measure ? ClockSource::measured : ClockSource::notMeasured, true)
               ? done
               : badInput;
}

int runOnDumps(const Console& console, const Options& options) {
    int status = done;
    bool first = true;
    for (const std::string& path : options.loadPaths) {
        const bool fromStandardInput = path == standardStream;
        const Source source{fromStandardInput ? standardInputName : path, path};
        replay::DumpError error;
        const bool read =
            fromStandardInput
                ? replay::readDumpStream(console.in, standardInputName, loadedProcessor, error)
                : replay::readDumpFile(path.c_str(), loadedProcessor, error);
        if (!read) {
            status = fail(console, error.message);
            continue;
        }
        recording = Recording{&loadedProcessor, false, 0};
        if (options.save) {
            return saveLeaves(console, options.savePath);
        }
        probeAfresh();
        if (!writeProbed(console, options, source, ClockSource::recordedDump, first)) {
            status = badInput;
        }
        first = false;
    }
    return status;
}

}  // namespace

int run(int argc, const char* const* argv, const Console& console) {
    CLI::App app{
        "Identifies this x86 processor, or recorded ones in dumps, with the tarvix library's "
        "own probe: vendor, name, family/model/stepping, leaf limits, extended feature words, "
        "clock rate (measured over about one second) and capability names.",
        "tarvix-info"};
    Options options;
    CLI::Option* jsonFlag = app.add_flag(
        "--json", options.json,
        "print JSON Lines: one object per processor, \"source\", the record's fields and \"caps\"");
    CLI::Option* saveOption =
        app.add_option("--save", options.savePath,
                       "write the processor's leaves to FILE as a dump ('-': standard output)")
            ->type_name("FILE")
            ->excludes(jsonFlag);
    app.add_option("--load", options.loadPaths,
                   "decode recorded dumps instead of this processor, in order ('-': standard "
                   "input, once)")
        ->type_name("FILE...");
    app.add_option("--has", options.hasLists,
                   "answer by the exit status whether every processor has these capabilities; "
                   "print one line per lack")
        ->type_name("NAME[,NAME...]")
        ->excludes(saveOption);
    app.add_flag("--no-clock", options.noClock,
                 "probe this processor without measuring its clock rate (mhz and ghz 0)");
    app.set_version_flag("--version", "tarvix-info " TARVIX_VERSION);
    app.footer(formatsFooter);
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string("tarvix-info: ") + error.what() +
               " (tarvix-info --help lists the options)\n";
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error, console.out, console.err) == 0 ? done : badCommandLine;
    }
    options.save = saveOption->count() > 0;
    int status = done;
    if (!checkOptions(console, options, status)) {
        return status;
    }

    status = options.loadPaths.empty() ? runOnThisProcessor(console, options)
                                       : runOnDumps(console, options);
    console.out.flush();
    return console.out ? status : fail(console, "cannot write standard output");
}

}  // namespace tarvix::info

const tarvix::replay::Recording& tarvix::replay::installedRecording() {
    return tarvix::info::recording;
}
