#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "info.h"
#include "names.h"
#include "nearest.h"

namespace tarvix::info {

namespace {

constexpr const char* description =
    "Identifies this x86 processor, or recorded ones in dumps, with the tarvix\n"
    "library's own probe: vendor, name, family/model/stepping, leaf limits,\n"
    "extended feature words, clock rate (measured over about one second) and\n"
    "capability names; with --detail every feature flag, the x86-64 level,\n"
    "hypervisors, caches, topology and microarchitecture.";

// Options as a Debian tool lists them: "--load FILE...", the description
// beside it, nothing else in between.
class HelpLayout : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override {
        const std::string type = option->get_type_name();
        return type.empty() ? std::string() : " " + type;
    }
};

constexpr const char* footer =
    "--load reads these leaf lines, told apart line by line:\n"
    "  CPUID 00000001: 00A00F11-0E100800-FFFA3203-178BFBFD   (AIDA64, --save)\n"
    "  0x00000001 0x00: eax=0x00a00f11 ebx=0x0e100800 ...     (cpuid -r)\n"
    "  basic_cpuid[1]=00a00f11 0e100800 fffa3203 178bfbfd    (libcpuid)\n"
    "  eax in: 0x00000001, eax = 00a00f11 ebx = 0e100800 ... (x86info)\n"
    "  00000001 ******** => 00A00F11 0E100800 FFFA3203 ...   (Intel SDE)\n"
    "Other lines are skipped; each leaf 0 begins a CPU, and a dump may hold them all.\n"
    "tarvix-info --list-names lists every name --has accepts.\n"
    "Exit status: 0 done (with --has: every processor has every name; with --diff:\n"
    "the two have the same features; with --needs: every processor runs every\n"
    "file), 1 bad input or output (or a lack, a difference, no processor at all),\n"
    "2 bad command line.";

// A name --has does not know points to --list-names, not to --help.
int badLine(const Console& console, const std::string& message) {
    const std::string toNames = "--list-names lists them all)";
    const bool pointsToNames = message.size() >= toNames.size() &&
                               message.compare(message.size() - toNames.size(), toNames.size(),
                                               toNames) == 0;
    console.err << "tarvix-info: " << message
                << (pointsToNames ? "" : " (tarvix-info --help lists the options)") << '\n';
    return badCommandLine;
}

// An option's value: not empty, and not an option that it swallowed. The
// message, or empty when the value is fine.
std::string valueProblem(const char* option, const std::string& value, const char* what) {
    if (value.empty()) {
        return std::string(option) + ": an empty " + what;
    }
    if (value[0] == '-' && value != standardStream) {
        return std::string(option) + ": \"" + value + "\" is an option, not a " + what;
    }
    return {};
}

// The --has lists split at commas into options.wanted; a problem's message.
std::string splitWanted(const std::vector<std::string>& lists, Options& options) {
    for (const std::string& list : lists) {
        size_t start = 0;
        for (;;) {
            const size_t comma = list.find(',', start);
            const std::string name = list.substr(start, comma - start);
            std::string problem = valueProblem("--has", name, "NAME");
            if (problem.empty()) {
                problem = nameProblem(name);
            }
            if (!problem.empty()) {
                return problem;
            }
            options.wanted.push_back(name);
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    return {};
}

struct Given {
    std::string compiler;
    std::string compilerVersion;
    bool save = false;
    bool listNames = false;
    bool baseline = false;
    bool diff = false;
    bool needs = false;
    std::vector<std::string> hasLists;
};

// The option that chooses a mode; --has for the report that answers it.
const char* modeOption(Mode mode) {
    switch (mode) {
        case Mode::save:
            return "--save";
        case Mode::listNames:
            return "--list-names";
        case Mode::baseline:
            return "--baseline";
        case Mode::diff:
            return "--diff";
        case Mode::needs:
            return "--needs";
        case Mode::report:
            break;
    }
    return "--has";
}

// The mode the options name; a message when they name two.
std::string chooseMode(const Given& given, Options& options) {
    struct Choice {
        bool given;
        Mode mode;
    };
    const Choice choices[] = {
        {given.save, Mode::save},         {given.listNames, Mode::listNames},
        {given.baseline, Mode::baseline}, {given.diff, Mode::diff},
        {given.needs, Mode::needs},
    };
    const char* chosen = nullptr;
    for (const Choice& choice : choices) {
        if (!choice.given) {
            continue;
        }
        if (chosen != nullptr) {
            return std::string(chosen) + " and " + modeOption(choice.mode) + " do not go together";
        }
        chosen = modeOption(choice.mode);
        options.mode = choice.mode;
    }
    return {};
}

// An option that the mode would take without a word and do nothing with.
// --detail with --has is the report's when --json prints the objects.
std::string unusedOption(bool asks, const Options& options) {
    const bool report = options.mode == Mode::report;
    if (report && !asks) {
        return {};
    }
    const std::string mode = modeOption(options.mode);
    if (options.noClock) {
        return mode + " measures no clock rate: no --no-clock with it";
    }
    if (options.detail && !(report && options.json)) {
        return report ? "--has prints no report: --detail goes with it only beside --json"
                      : mode + " prints no detail: no --detail with it";
    }
    return {};
}

// An argument CLI11 took for no option: the nearest option it meant, when
// one is a few edits away.
std::string unexpectedArgument(const CLI::App& app, const CLI::ExtrasError& error) {
    const std::vector<std::string> extras = app.remaining();
    if (extras.empty()) {
        return error.what();
    }
    const std::string& extra = extras.front();
    if (extra.size() < 2 || extra[0] != '-') {
        return "\"" + extra + "\" is no option (dumps go after --load)";
    }
    const std::string given = extra.substr(0, extra.find('='));
    std::vector<std::string> known;
    for (const CLI::Option* option : app.get_options()) {
        known.push_back(option->get_name());
    }
    constexpr size_t mostEdits = 3;
    const Nearest nearest = nearestWord(given, known);
    return "unknown option " + given +
           (nearest.edits <= mostEdits ? "; did you mean " + nearest.word + "?" : "");
}

// The checks that span options, beyond each value's own.
std::string crossProblem(const Given& given, const Options& options) {
    const bool dumpsGiven = !options.loadPaths.empty() || !options.filesFrom.empty();
    size_t fromStandardInput = options.filesFrom == standardStream ? 1 : 0;
    for (const std::vector<std::string>* paths : {&options.loadPaths, &options.diffPaths}) {
        fromStandardInput += static_cast<size_t>(std::count(paths->begin(), paths->end(),
                                                            std::string(standardStream)));
    }
    if (fromStandardInput > 1) {
        return "--load, --files-from, --diff: standard input ('-') at most once";
    }
    if (options.nullSeparated && options.filesFrom.empty()) {
        return "--null goes with --files-from";
    }
    const bool asks = !given.hasLists.empty();
    if (options.cpuidBit && !asks) {
        return "--cpuid-bit goes with --has";
    }
    if ((options.compiler || options.compilerVersion) && options.mode != Mode::baseline) {
        return "--compiler and --compiler-version go with --baseline";
    }
    switch (options.mode) {
        case Mode::save:
            if (options.json || asks || options.detail) {
                return "--save writes a dump: no --json, --has or --detail with it";
            }
            if (options.loadPaths.size() > 1 || !options.filesFrom.empty() || options.live) {
                return "--save writes one processor: give --load one dump";
            }
            break;
        case Mode::listNames:
            if (asks || dumpsGiven || options.live || options.detail) {
                return "--list-names takes no option but --json";
            }
            break;
        case Mode::diff:
            if (dumpsGiven || asks) {
                return "--diff A B compares two dumps (or --live and one dump): no --load, "
                       "--files-from or --has with it";
            }
            if (options.diffPaths.size() != (options.live ? 1u : 2u)) {
                return options.live ? "--diff --live takes one dump to compare this processor with"
                                    : "--diff takes two dumps (or --live and one dump)";
            }
            break;
        case Mode::baseline:
            if (options.compilerVersion && !options.compiler) {
                return "--compiler-version goes with --compiler";
            }
            if (options.compiler && options.compilerVersion &&
                !(oldestCovered(*options.compiler) <= *options.compilerVersion)) {
                return "--compiler-version " + given.compilerVersion + ": the tables cover " +
                       compilerTitle(*options.compiler) + " " +
                       versionText(oldestCovered(*options.compiler)) + " and later";
            }
            [[fallthrough]];
        case Mode::needs:
            if (asks) {
                return std::string(options.mode == Mode::baseline ? "--baseline" : "--needs") +
                       " answers for every processor: no --has with it";
            }
            break;
        case Mode::report:
            break;
    }
    return unusedOption(asks, options);
}

}  // namespace

std::variant<Options, int> parseOptions(int argc, const char* const* argv, const Console& console) {
    CLI::App app{description, "tarvix-info"};
    app.formatter(std::make_shared<HelpLayout>());
    app.get_formatter()->column_width(24);
    Options options;
    Given given;
    app.add_flag("--json", options.json,
                 "one JSON object per processor and line");
    app.add_flag("--detail", options.detail,
                 "every feature flag, level, cache, core count ...");
    app.add_option("--load", options.loadPaths,
                   "decode dumps instead of this processor ('-': stdin)")
        ->type_name("FILE...");
    app.add_option("--files-from", options.filesFrom,
                   "read dump paths from FILE, one a line ('-': stdin)")
        ->type_name("FILE");
    app.add_flag("--null", options.nullSeparated, "--files-from's paths end with NUL, not a newline");
    app.add_flag("--live", options.live, "this processor too, beside the dumps");
    app.add_option("--has", given.hasLists,
                   "exit 0 when every processor has these names")
        ->type_name("NAME,...");
    app.add_flag("--cpuid-bit", options.cpuidBit,
                 "--has: the CPUID bit alone, usable or not");
    app.add_flag("--no-clock", options.noClock,
                 "do not measure this processor's clock rate");
    CLI::Option* save =
        app.add_option("--save", options.savePath,
                       "write the processor's leaves as a dump ('-': stdout)")
            ->type_name("FILE");
    CLI::Option* listNames =
        app.add_flag("--list-names", "every name --has accepts, where its bit is");
    CLI::Option* baseline =
        app.add_flag("--baseline", "what all processors have in common, as -march");
    app.add_option("--compiler", given.compiler, "--baseline's options for this compiler")
        ->type_name("gcc|clang");
    app.add_option("--compiler-version", given.compilerVersion,
                   "--baseline's options for this version (12.2)")
        ->type_name("X.Y");
    CLI::Option* diff = app.add_option("--diff", options.diffPaths,
                                       "what each of two processors has and the other lacks")
                            ->type_name("A B")
                            ->expected(1, 3);
    CLI::Option* needs =
        app.add_option("--needs", options.needsPaths,
                       "what the code of ELF/PE files (or a DIR's) needs")
            ->type_name("FILE|DIR...");
    CLI::Option* withLibraries =
        app.add_flag("--with-libraries", options.withLibraries,
                     "--needs: the libraries each program loads too");
    CLI::Option* sysroot = app.add_option("--sysroot", options.sysroot,
                                          "--needs: find libraries inside this image's root")
                               ->type_name("DIR");
    CLI::Option* jobs = app.add_option("--jobs", options.jobs,
                                       "--needs: decode on N threads (default: every core)")
                            ->type_name("N")
                            ->check(CLI::Range(1u, 1024u));
    app.set_version_flag("--version", "tarvix-info " TARVIX_VERSION);
    app.footer(footer);
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string("tarvix-info: ") + error.what() +
               " (tarvix-info --help lists the options)\n";
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError& error) {
        return badLine(console, unexpectedArgument(app, error));
    } catch (const CLI::ParseError& error) {
        return app.exit(error, console.out, console.err) == 0 ? done : badCommandLine;
    }
    given.save = save->count() > 0;
    given.listNames = listNames->count() > 0;
    given.baseline = baseline->count() > 0;
    given.diff = diff->count() > 0;
    given.needs = needs->count() > 0;

    std::string problem = chooseMode(given, options);
    const auto checkValues = [&problem](bool given, const char* option,
                                        const std::vector<std::string>& values) {
        for (const std::string& value : values) {
            if (problem.empty() && given) {
                problem = valueProblem(option, value, "FILE");
            }
        }
    };
    checkValues(true, "--load", options.loadPaths);
    checkValues(given.save, "--save", {options.savePath});
    checkValues(app.count("--files-from") > 0, "--files-from", {options.filesFrom});
    // "--diff --live B": this processor is A, as with --live anywhere.
    const auto live = std::find(options.diffPaths.begin(), options.diffPaths.end(), "--live");
    if (live != options.diffPaths.end()) {
        options.diffPaths.erase(live);
        if (options.live) {
            problem = "--diff: --live once";
        }
        options.live = true;
    }
    checkValues(given.diff, "--diff", options.diffPaths);
    checkValues(given.needs, "--needs", options.needsPaths);
    checkValues(sysroot->count() > 0, "--sysroot", {options.sysroot});
    if (problem.empty() && options.mode != Mode::needs &&
        (withLibraries->count() > 0 || sysroot->count() > 0 || jobs->count() > 0)) {
        problem = "--with-libraries, --sysroot and --jobs go with --needs";
    }
    if (problem.empty() && sysroot->count() > 0 && !options.withLibraries) {
        problem = "--sysroot goes with --with-libraries";
    }
    if (problem.empty()) {
        problem = splitWanted(given.hasLists, options);
    }
    if (problem.empty() && app.count("--compiler") > 0) {
        options.compiler = compilerKindNamed(given.compiler);
        if (!options.compiler) {
            problem = "--compiler: \"" + given.compiler + "\" is neither gcc nor clang";
        }
    }
    if (problem.empty() && app.count("--compiler-version") > 0) {
        options.compilerVersion = parseCompilerVersion(given.compilerVersion);
        if (!options.compilerVersion) {
            problem = "--compiler-version: \"" + given.compilerVersion +
                      "\" is not a version such as 12 or 12.2";
        }
    }
    if (problem.empty()) {
        problem = crossProblem(given, options);
    }
    if (!problem.empty()) {
        return badLine(console, problem);
    }
    return options;
}

}  // namespace tarvix::info
