// --needs: the features the instructions of ELF and PE files need, against
// this processor or recorded ones.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "info.h"
#include "modes.h"

#if defined(TARVIX_NEEDS_DECODER)
#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <sys/stat.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <condition_variable>
#include <mutex>
#include <thread>

#include "dynamic_symbols.h"
#include "feature_flags.h"
#include "file_tree.h"
#include "level.h"
#include "library_search.h"
#include "needs.h"
#include "thread_pool.h"
#include "processors.h"
#include "symbol_binding.h"
#include "verdict.h"
#endif

namespace tarvix::info {

#if !defined(TARVIX_NEEDS_DECODER)

// Leaves the options unread: whatever paths were given, the mode ends here with the message on err
// and nothing on out.
int runNeeds(const Console& console, const Options&) {
    console.err << "tarvix-info: --needs is not in this build: it was built without an x86 "
                   "disassembler (Zydis)\n";
    return badCommandLine;
}

#else

namespace {

using needs::FileNeeds;

constexpr const char* staticReadingNote =
    "code that only IFUNC or target_clones resolvers or selectors reach counts as dispatched; code behind a "
    "plain run-time check (cpuid, __builtin_cpu_supports) inside a function counts as required, but for the "
    "instructions listed as never faulting";
constexpr const char* wholeProgramNote =
    "a library's exports that no file of the program binds to, and code only they reach, count as unreached, in no "
    "verdict";
constexpr const char* oneFileNote = "only this file is read, not the libraries it loads (--with-libraries)";

// One processor's answer for one file or for the whole. verdictOf keeps the two lists apart, so a
// feature in lacking is not repeated in lackingDispatched.
struct Verdict {
    std::string shown;
    std::string json;
    std::vector<needs::Lack> lacking;            // required features missing
    std::vector<needs::Lack> lackingDispatched;  // features only dispatched code needs, missing

    // A lacking required feature outweighs the rest: with both lists filled the name is "may
    // fault", and "chooses" needs lacking to be empty.
    const char* name() const {
        return !lacking.empty() ? "may fault" : !lackingDispatched.empty() ? "chooses" : "runs";
    }
};

// A use of a feature, with where its first instruction lies.
struct Use {
    needs::FeatureId feature{};
    uint64_t instructions = 0, required = 0, dispatched = 0, unreached = 0, guessed = 0;
    std::string file;  // the whole's: the file of the first instruction
    uint64_t address = 0;
    std::string symbol, text;
};

// Filled in stages: filesToRead sets the path, where it came from and the missing libraries,
// bindExports the bound exports, the decoding threads read, problem and needs, and the writing
// loop of runNeeds the verdicts. Other tables refer to a file by its index, so the order must not
// change once filesToRead returns.
struct ReadFile {
    std::string path;
    std::string loadedBy;  // the program or library that loads it; empty when named
    bool program = false;  // named, with --with-libraries
    std::vector<std::string> missingLibraries;
    // A library read for --with-libraries: the sorted addresses of its
    // exports that a file of some program that loads it binds to.
    std::optional<std::vector<uint64_t>> boundExports;
    // Set from findNeeds; while false, problem is what gets reported and needs is not used.
    bool read = false;
    std::string problem;
    FileNeeds needs;
    std::vector<Verdict> verdicts;
};

// What every file read needs together, and its verdicts.
struct Whole {
    // Counts the files that could be read, since one that failed is not passed to addToWhole.
    size_t files = 0;
    // True once one x86-64 file is added; the whole is then judged as x86-64 even if other files
    // are 32-bit.
    bool longMode = false;
    std::vector<Use> uses;  // in --detail's order
    std::vector<Verdict> verdicts;

    // Splits the uses into two lists that do not overlap. With required 0 and dispatched 3 a
    // feature is in the dispatched list; with required 1 and dispatched 3 it is in the required
    // one; with both 0, all its instructions being unreached, it is in neither and so affects no
    // verdict.
    std::vector<needs::FeatureId> features(bool dispatchedOnly) const {
        std::vector<needs::FeatureId> ids;
        for (const Use& use : uses) {
            if (dispatchedOnly ? use.required == 0 && use.dispatched > 0 : use.required > 0) {
                ids.push_back(use.feature);
            }
        }
        return ids;
    }
};

std::string hexAddress(uint64_t address) {
    char text[24];
    // The longest text is 0x, 16 digits and the terminator, 19 bytes, so 24 are enough.
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

// Leaves file empty, which the writers take to mean a single file's report; addToWhole fills it in
// for the whole's.
Use useOf(const needs::NamedUse& named) {
    const needs::FeatureUse& use = named.use;
    return {use.feature, use.instructions, use.required, use.dispatched, use.unreached, use.guessed, {},
            use.first.address, named.symbol, use.text};
}

// Adds a file read to the whole, in the order the files are written.
void addToWhole(Whole& whole, const ReadFile& file) {
    ++whole.files;
    whole.longMode = whole.longMode || file.needs.machine == needs::Machine::x86_64;
    for (const needs::NamedUse& named : file.needs.uses) {
        auto known = std::find_if(whole.uses.begin(), whole.uses.end(),
                                  [&](const Use& use) { return use.feature == named.use.feature; });
        if (known == whole.uses.end()) {
            whole.uses.push_back(useOf(named));
            whole.uses.back().file = file.path;
            continue;
        }
        // The location kept so far is of an instruction that is not required, so the first file
        // that does require the feature supplies a better one. This test must come before the
        // counts are added below, as afterwards known->required would no longer be 0. Later files
        // that require it leave the location alone.
        if (known->required == 0 && named.use.required > 0) {
            const Use first = useOf(named);
            known->address = first.address;
            known->symbol = first.symbol;
            known->text = first.text;
            known->file = file.path;
        }
        known->instructions += named.use.instructions;
        known->required += named.use.required;
        known->dispatched += named.use.dispatched;
        known->unreached += named.use.unreached;
        known->guessed += named.use.guessed;
    }
    // A feature has one entry here, so sorting by its id gives the same order whichever file
    // brought it in first. Sorting after each file keeps the list ready to write at any point.
    std::stable_sort(whole.uses.begin(), whole.uses.end(), [](const Use& a, const Use& b) {
        return a.feature < b.feature;
    });
}

// A processor as the verdicts need it.
struct KnownProcessor {
    std::string shown, json;
    features::FeatureSet features;
    detail::RegisterState state;
};

// The verdict for features required and features only dispatched.
Verdict verdictOf(const KnownProcessor& processor, const std::vector<needs::FeatureId>& required,
                  const std::vector<needs::FeatureId>& dispatched, needs::Machine machine) {
    // Both lists are checked against the same processor and register state. If required holds A,
    // dispatched holds A and B, and the processor lacks both, then lacking is A and
    // lackingDispatched is B alone.
    Verdict verdict{processor.shown, processor.json, {}, {}};
    verdict.lacking = needs::lackingFeatures(required, machine, processor.features, processor.state);
    for (const needs::Lack& lack :
         needs::lackingFeatures(dispatched, machine, processor.features, processor.state)) {
        const bool known = std::any_of(verdict.lacking.begin(), verdict.lacking.end(),
                                       [&](const needs::Lack& other) { return other.feature == lack.feature; });
        if (!known) {
            verdict.lackingDispatched.push_back(lack);
        }
    }
    return verdict;
}

// A default-constructed JSON value is null, so a missing level is written as null and the key
// stays present.
nlohmann::ordered_json levelJson(const std::optional<detail::Level>& level) {
    return level ? nlohmann::ordered_json(features::levelName(*level)) : nlohmann::ordered_json();
}

nlohmann::ordered_json namesJson(const std::vector<needs::Lack>& lacks) {
    // Starting from array() makes an empty list come out as []; a default value with nothing
    // pushed would come out as null.
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const needs::Lack& lack : lacks) {
        names.push_back(features::nameOf(lack.feature));
    }
    return names;
}

// ordered_json keeps the order of insertion, so the order of these assignments is the order of the
// keys in the output. Only the whole's uses name a file inside "first", because a single file's
// object already has it at the top.
nlohmann::ordered_json usesJson(const std::vector<Use>& uses, bool whole) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Use& use : uses) {
        nlohmann::ordered_json first;
        if (whole) {
            first["file"] = use.file;
        }
        first["address"] = hexAddress(use.address);
        first["symbol"] = use.symbol.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(use.symbol);
        first["text"] = use.text;
        nlohmann::ordered_json entry;
        entry["feature"] = features::nameOf(use.feature);
        entry["instructions"] = use.instructions;
        entry["required"] = use.required;
        entry["dispatched"] = use.dispatched;
        entry["unreached"] = use.unreached;
        entry["guessed"] = use.guessed;
        entry["first"] = std::move(first);
        list.push_back(std::move(entry));
    }
    return list;
}

nlohmann::ordered_json processorsJson(const std::vector<Verdict>& verdicts) {
    nlohmann::ordered_json processors = nlohmann::ordered_json::array();
    for (const Verdict& verdict : verdicts) {
        nlohmann::ordered_json processor;
        processor["source"] = verdict.json;
        // True for "chooses" as well as for "runs", since dispatched features do not count against
        // it; a reader that needs to tell them apart has to look at "verdict".
        processor["runs"] = verdict.lacking.empty();
        processor["lacking"] = namesJson(verdict.lacking);
        processor["verdict"] = verdict.name();
        processor["lackingDispatched"] = namesJson(verdict.lackingDispatched);
        processors.push_back(std::move(processor));
    }
    return processors;
}

// Turns a file's uses into the form the whole keeps, so that usesJson, writeUses and writeLacks
// serve both.
std::vector<Use> usesOf(const FileNeeds& needs) {
    std::vector<Use> uses;
    for (const needs::NamedUse& named : needs.uses) {
        uses.push_back(useOf(named));
    }
    return uses;
}

// Writes one object on one line, as dump() without an indent adds no line breaks, so the output
// can be read line by line while later files are still being decoded. "loadedBy" appears just for
// libraries found through a program, and "missingLibraries" just for programs.
void writeJson(std::ostream& out, const ReadFile& file) {
    const FileNeeds& needs = file.needs;
    nlohmann::ordered_json object;
    object["file"] = file.path;
    if (!file.loadedBy.empty()) {
        object["loadedBy"] = file.loadedBy;
    }
    object["format"] = needs::formatName(needs.format);
    object["machine"] = needs::machineName(needs.machine);
    object["declaredLevel"] = levelJson(needs.declaredLevel);
    object["level"] = levelJson(needs.level);
    object["dataBytes"] = needs.dataBytes;
    object["uses"] = usesJson(usesOf(needs), false);
    nlohmann::ordered_json older = nlohmann::ordered_json::array();
    for (const needs::NamedOlderUse& named : needs.olderEncodings) {
        nlohmann::ordered_json entry;
        entry["instruction"] = named.use.instruction;
        entry["feature"] = named.use.feature;
        entry["because"] = named.use.because;
        entry["instructions"] = named.use.instructions;
        // A braced list whose elements are all pairs starting with a string becomes a JSON object,
        // not an array of arrays.
        entry["first"] = {{"address", hexAddress(named.use.first.address)},
                          {"symbol", named.symbol.empty() ? nlohmann::ordered_json()
                                                          : nlohmann::ordered_json(named.symbol)},
                          {"text", named.use.text}};
        older.push_back(std::move(entry));
    }
    object["neverFaulting"] = std::move(older);
    // Written even when the list is empty, so a program with nothing missing shows [] here, while
    // a library has no such key.
    if (file.program) {
        object["missingLibraries"] = file.missingLibraries;
    }
    object["processors"] = processorsJson(file.verdicts);
    out << object.dump() << '\n';
}

void writeWholeJson(std::ostream& out, const Whole& whole) {
    nlohmann::ordered_json object;
    // The null file name is what sets this last line apart from the lines for single files.
    object["file"] = nullptr;
    object["files"] = whole.files;
    object["uses"] = usesJson(whole.uses, true);
    object["processors"] = processorsJson(whole.verdicts);
    out << object.dump() << '\n';
}

void writeUses(std::ostream& out, const std::vector<Use>& uses, bool whole) {
    // The longest name sets the column: with names of 4 and 8 characters the shorter is followed
    // by 8 - 4 + 1 = 5 spaces and the longer by one.
    size_t width = 0;
    for (const Use& use : uses) {
        width = std::max(width, std::string(features::nameOf(use.feature)).size());
    }
    out << "uses:" << (uses.empty() ? " no instruction that needs a feature flag" : "") << '\n';
    for (const Use& use : uses) {
        const std::string name = features::nameOf(use.feature);
        out << "  " << name << std::string(width - name.size() + 1, ' ') << use.instructions
            << (use.instructions == 1 ? " instruction" : " instructions");
        std::vector<std::string> parts;
        // When all the instructions are required the total says enough, so the split is left out.
        if (use.dispatched > 0 || use.unreached > 0) {
            parts.push_back(std::to_string(use.required) + " required, " + std::to_string(use.dispatched) +
                            " dispatched" +
                            (use.unreached > 0 ? ", " + std::to_string(use.unreached) + " unreached" : ""));
        }
        if (use.guessed > 0) {
            parts.push_back(std::to_string(use.guessed) + " in code found as holding together");
        }
        // Joins the parts in one pair of brackets, or writes nothing when there are none. With 10
        // required, 2 dispatched and 3 guessed this gives " (10 required, 2 dispatched; 3 in code
        // found as holding together)".
        for (size_t i = 0; i < parts.size(); ++i) {
            out << (i == 0 ? " (" : "; ") << parts[i] << (i + 1 == parts.size() ? ")" : "");
        }
        out << (use.required > 0 ? ", first " : use.dispatched > 0 ? ", first dispatched " : ", first unreached ") << (whole ? use.file + " " : "")
            << hexAddress(use.address) << (use.symbol.empty() ? "" : " <" + use.symbol + ">") << ": "
            << use.text << '\n';
    }
}

// Each lacking feature, with the first instruction that needs it.
void writeLacks(std::ostream& out, const std::vector<needs::Lack>& lacks, const std::vector<Use>& uses,
                bool withFirst) {
    for (size_t i = 0; i < lacks.size(); ++i) {
        const needs::Lack& lack = lacks[i];
        out << (i == 0 ? "" : ", ") << features::nameOf(lack.feature)
            << (lack.registersOff ? " (its registers are off in the operating system)" : "");
        // The uses must be those the verdict was made from, the file's or the whole's, for the
        // location to match. A feature not found among them is still named, just without a
        // location.
        const auto use = std::find_if(uses.begin(), uses.end(), [&](const Use& u) { return u.feature == lack.feature; });
        if (withFirst && use != uses.end()) {
            out << " (first " << (use->file.empty() ? "" : use->file + " ") << hexAddress(use->address)
                << (use->symbol.empty() ? "" : " <" + use->symbol + ">")
                << ": " << use->text << ")";
        }
    }
}

void writeVerdicts(std::ostream& out, const std::vector<Verdict>& verdicts, const std::vector<Use>& uses) {
    for (const Verdict& verdict : verdicts) {
        out << verdict.shown << ": ";
        // Tests in the same order as Verdict::name, so both outputs agree. When required features
        // are lacking, the dispatched ones are left out of this text; the JSON lists them all the
        // same.
        if (!verdict.lacking.empty()) {
            out << "some instruction may fault: lacks ";
            writeLacks(out, verdict.lacking, uses, true);
        } else if (!verdict.lackingDispatched.empty()) {
            out << "runs by its own choice: its resolvers choose code without ";
            writeLacks(out, verdict.lackingDispatched, uses, false);
        } else {
            out << "every instruction present can run";
        }
        out << '\n';
    }
}

// Here first means that no file has been written yet, not that this is the first in the list, so a
// file that failed before it leaves no blank line at the top.
void writeReadable(std::ostream& out, const ReadFile& file, bool first, bool withLibraries) {
    const FileNeeds& needs = file.needs;
    out << (first ? "" : "\n") << "== " << file.path
        << (file.loadedBy.empty() ? "" : " (loaded by " + file.loadedBy + ")") << " ==\n";
    out << "format: " << needs::formatName(needs.format) << ", " << needs::machineName(needs.machine)
        << '\n';
    out << "declared level: "
        << (needs.declaredLevel ? features::levelName(*needs.declaredLevel) : "none") << '\n';
    out << "implied level: "
        << (needs.level ? features::levelName(*needs.level) : "none (32-bit code)") << '\n';
    out << "data in code sections: " << needs.dataBytes << " bytes\n";
    writeUses(out, usesOf(needs), false);
    for (const needs::NamedOlderUse& named : needs.olderEncodings) {
        out << "  " << named.use.instruction << " (" << named.use.feature << ") " << named.use.instructions
            << (named.use.instructions == 1 ? " instruction" : " instructions") << ", never faulting: "
            << named.use.instruction << ' ' << named.use.because << ", first " << hexAddress(named.use.first.address)
            << (named.symbol.empty() ? "" : " <" + named.symbol + ">") << '\n';
    }
    if (file.program && !file.missingLibraries.empty()) {
        out << "missing libraries:";
        for (const std::string& name : file.missingLibraries) {
            out << ' ' << name;
        }
        out << '\n';
    }
    out << "(" << staticReadingNote << "; " << (withLibraries ? wholeProgramNote : oneFileNote) << ")\n";
    writeVerdicts(out, file.verdicts, usesOf(needs));
}

void writeWholeReadable(std::ostream& out, const Whole& whole) {
    // The blank line before the heading needs no test, because runNeeds gets here after at least
    // one file has been written.
    out << "\n== all " << whole.files << " files ==\n";
    writeUses(out, whole.uses, true);
    writeVerdicts(out, whole.verdicts, whole.uses);
}

// The files to read, in order: those named, each tree's ELF and PE files,
// and with --with-libraries each program's libraries after it (each path
// once), with each program's files in load order. Problems are named on err.
std::vector<ReadFile> filesToRead(const Console& console, const Options& options, int& status,
                                  bool& several, std::vector<std::vector<size_t>>& programs) {
    std::vector<ReadFile> files;
    // Returns the file's index whether it is new or known. The first mention wins: a path already
    // listed keeps its loadedBy and program flag, and the new entry is dropped. Indexes stay valid
    // because files are only appended, whereas a pointer or reference into the vector would not
    // survive its growth.
    const auto add = [&files](ReadFile file) {
        const auto known = std::find_if(files.begin(), files.end(),
                                        [&](const ReadFile& other) { return other.path == file.path; });
        if (known != files.end()) {
            return static_cast<size_t>(known - files.begin());
        }
        files.push_back(std::move(file));
        return files.size() - 1;
    };
    const needs::LibrarySettings settings =
        options.withLibraries ? needs::librarySettings(options.sysroot, getenv("LD_LIBRARY_PATH"))
                              : needs::LibrarySettings{};
    const auto addProgram = [&](const std::string& path) {
        ReadFile program;
        program.path = path;
        program.program = options.withLibraries;
        if (!options.withLibraries) {
            add(std::move(program));
            return;
        }
        const needs::ProgramLibraries libraries = needs::librariesOf(settings, path);
        program.missingLibraries = libraries.missing;
        for (const std::string& name : libraries.missing) {
            // A missing library changes the exit status but does not stop the program, or the
            // libraries that were found, from being read.
            status = fail(console, path + ": needs " + name + ", which is nowhere the loader looks");
        }
        // This reference holds for the rest of the call, since add grows files and not programs.
        // The program goes in first and its libraries follow in load order, which is the order
        // bindExports binds in. A library shared by two programs has one entry in files and its
        // index in both lists.
        std::vector<size_t>& loadOrder = programs.emplace_back();
        loadOrder.push_back(add(std::move(program)));
        for (const needs::LoadedLibrary& library : libraries.libraries) {
            ReadFile loaded;
            loaded.path = library.path;
            loaded.loadedBy = library.loadedBy;
            loadOrder.push_back(add(std::move(loaded)));
        }
    };
    // Decides whether a summary of the whole may follow; a directory also turns it on below, even
    // if it holds a single file.
    several = options.needsPaths.size() > 1 || options.withLibraries;
    for (const std::string& path : options.needsPaths) {
        struct stat status_;
        // A path that stat cannot reach is not treated as a directory and goes on to addProgram,
        // so it stays in the list and its problem is reported in its turn.
        if (stat(path.c_str(), &status_) == 0 && S_ISDIR(status_.st_mode)) {
            several = true;
            const needs::TreeFiles tree = needs::filesUnder(path);
            for (const std::string& problem : tree.problems) {
                status = fail(console, problem);
            }
            for (const std::string& file : tree.files) {
                addProgram(file);
            }
            continue;
        }
        addProgram(path);
    }
    return files;
}

// Each library's exports that some program loading it binds to: for each
// program, the references of its files bound in load order. A program
// counts whole (one that is not position-independent holds addresses in
// data that no relocation names). A file that cannot be read binds nothing
// here; reading it later names the problem.
void bindExports(std::vector<ReadFile>& files, const std::vector<std::vector<size_t>>& programs) {
    std::vector<std::optional<needs::DynamicSymbols>> symbols(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        needs::FileBytes bytes;
        needs::Binary binary;
        std::string problem;
        // The tests run in order, each needing what the one before it filled in. A PE file has no
        // elf part, so its slot in symbols stays empty and it takes no part in the binding.
        if (bytes.open(files[i].path, problem) && needs::readBinary(bytes, binary, problem) && binary.elf) {
            symbols[i] = needs::readDynamicSymbols(bytes, *binary.elf);
            if (!files[i].program) {
                // Set but empty means that nothing is bound so far; not set, as for a program,
                // means that no such limit is passed to findNeeds. The two must be kept apart, or
                // a library that nothing binds to would be counted whole.
                files[i].boundExports.emplace();
            }
        }
    }
    for (const std::vector<size_t>& program : programs) {
        // read and loadOrder grow together, so bound[j] belongs to files[read[j]]. If a program's
        // files are 0, 2 and 5 and file 2 could not be read, read is {0, 5} and bound[1] is for
        // file 5. The pointers stay good because symbols is not resized after its creation.
        std::vector<size_t> read;
        std::vector<const needs::DynamicSymbols*> loadOrder;
        for (const size_t i : program) {
            if (symbols[i]) {
                read.push_back(i);
                loadOrder.push_back(&*symbols[i]);
            }
        }
        const std::vector<std::vector<uint64_t>> bound = needs::boundDefinitions(loadOrder);
        for (size_t j = 0; j < read.size(); ++j) {
            std::optional<std::vector<uint64_t>>& exports = files[read[j]].boundExports;
            if (exports) {
                // Appends, so a library ends up with what all the programs that load it bind to.
                // Two programs may bind the same address, which leaves duplicates until the loop
                // below.
                exports->insert(exports->end(), bound[j].begin(), bound[j].end());
            }
        }
    }
    for (ReadFile& file : files) {
        if (file.boundExports) {
            // unique removes only equal neighbours, so the sort must come first; it also gives
            // findNeeds the addresses in ascending order.
            std::sort(file.boundExports->begin(), file.boundExports->end());
            file.boundExports->erase(std::unique(file.boundExports->begin(), file.boundExports->end()),
                                     file.boundExports->end());
        }
    }
}

}  // namespace

int runNeeds(const Console& console, const Options& options) {
#if defined(__GLIBC__)
    // Each thread's own arena would keep what its files freed, beside the
    // others' (at 64 threads, 90 MB more on Debian's libraries); a few
    // shared arenas cost no time here.
    mallopt(M_ARENA_MAX, 4);
#endif
    // Carries the exit status through the whole run. Problems do not end it early, and a later one
    // replaces the status of an earlier one.
    int status = done;
    bool several = false;
    std::vector<std::vector<size_t>> programs;
    std::vector<ReadFile> files = filesToRead(console, options, status, several, programs);
    if (options.withLibraries) {
        bindExports(files, programs);
    }
    // The processors first, so that each file is written as soon as it and
    // those before it are decoded.
    std::vector<KnownProcessor> processors;
    // The strings, features and state are copied out because the verdicts are made long after the
    // callback has returned. A processor without leaves is kept with an empty feature set, so it
    // still gets a line in the output.
    const int read = forEachProcessor(console, options, true, [&](const Processor& processor) {
        processors.push_back({processor.shown, processor.json,
                              processor.leaves ? detail::decodeFeatures(*processor.leaves,
                                                                        detail::vendorOf(*processor.leaves))
                                               : features::FeatureSet{},
                              processor.state});
        return true;
    });
    // The run goes on with the processors collected up to here, so the files are still read and
    // written.
    if (read != done) {
        status = read;
    }
    // Files on every core, one thread each; a single file's (or a large
    // one's) sections on every core. Each result has its own slot, written
    // in the one-thread order, then added to the whole and let go.
    const unsigned threads = options.jobs > 0 ? options.jobs : needs::availableThreads();
    // A lone file gets all the threads for its sections; with several, the threads are spent on
    // reading files side by side.
    const unsigned perFile = files.size() == 1 ? threads : 1;
    // A file being read takes its bytes mapped and what decoding keeps for
    // them: the code map's two bits a byte, its functions, the relocations'
    // targets, at most the file's size again and 2 MB, twice its size for a
    // library whose functions the program's roots tell apart (their
    // branches and counts kept; docs/tarvix-info.md has the figures). Files
    // are read at once while that stays within the
    // largest file's bytes and 64 MB more, however many cores there are; a
    // file above that is read alone.
    std::vector<uint64_t> costs(files.size(), 0);
    uint64_t largest = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat status_;
        const uint64_t size = stat(files[i].path.c_str(), &status_) == 0 ? static_cast<uint64_t>(status_.st_size) : 0;
        // A 10 MB file is put at 2 * 10 + 2 = 22 MB, and at 3 * 10 + 2 = 32 MB if its bound
        // exports are known. A file whose size cannot be had counts as the 2 MB alone.
        costs[i] = (files[i].boundExports ? 3 : 2) * size + (uint64_t{2} << 20);
        largest = std::max(largest, size);
    }
    // With a largest file of 100 MB the budget is 164 MB. Files of 20 MB cost 42 MB each, so three
    // fit at once (126 MB) and a fourth waits (168 MB). The difference budget - largest is 64 MB
    // whatever the files, so a file without bound exports is given all the threads from just above
    // 31 MB.
    const uint64_t budget = largest + (uint64_t{64} << 20);
    uint64_t taken = 0;
    std::mutex mutex;
    std::condition_variable ready, released;
    // vector<bool> packs its elements into shared words, so even different indexes may not be
    // written at the same time; both the writes and the reads are made under the mutex.
    std::vector<bool> decoded(files.size(), false);
    // The pool runs from a thread of its own so that this one can write results while later files
    // are decoded. The lambda refers to locals of this function, so it has to be joined before
    // they go.
    std::thread decoding([&] {
        needs::runEachIndex(files.size(), threads, [&](size_t i, unsigned) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Without the taken == 0 case a file that costs more than the budget would wait
                // for ever: the 100 MB file above costs 202 MB against 164. It starts once nothing
                // else is being read.
                released.wait(lock, [&] { return taken == 0 || taken + costs[i] <= budget; });
                taken += costs[i];
            }
            // A file too large to share the room with many others has every
            // core to itself.
            const unsigned own = costs[i] > budget - largest ? threads : perFile;
            // Runs without the mutex, since an index is handled by one task and the writing loop
            // does not touch these fields until it has seen decoded[i] under the lock. A null last
            // argument stands for a file with no set of bound exports.
            files[i].read = needs::findNeeds(files[i].path, own, files[i].needs, files[i].problem,
                                             files[i].boundExports ? &*files[i].boundExports : nullptr);
#if defined(__GLIBC__)
            malloc_trim(0);  // a thread's arena would keep its largest file's memory
#endif
            // Taken after the memory has been given back, so that the room is not offered to
            // another file too early.
            const std::lock_guard<std::mutex> lock(mutex);
            taken -= costs[i];
            decoded[i] = true;
            ready.notify_all();
            // Wakes all the waiting tasks because their costs differ: a single one woken might
            // still not fit while a smaller file could have started.
            released.notify_all();
        });
    });
    Whole whole;
    bool first = true;
    for (size_t i = 0; i < files.size(); ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Files may be finished in any order, but the loop waits for each index in turn, which
            // keeps the output the same for any number of threads. The condition is checked before
            // sleeping, so a file finished earlier is not missed.
            ready.wait(lock, [&] { return decoded[i]; });
        }
        ReadFile& file = files[i];
        if (!file.read) {
            status = fail(console, file.path + ": " + file.problem);
            // Skips the rest, so a failed file is in neither the output nor the whole, and first
            // stays as it was.
            continue;
        }
        for (const KnownProcessor& processor : processors) {
            file.verdicts.push_back(verdictOf(processor, file.needs.features(), file.needs.dispatchedFeatures(),
                                              file.needs.machine));
            // Only required features that are lacking change the exit status; a file that merely
            // chooses other code leaves it alone.
            if (!file.verdicts.back().lacking.empty()) {
                status = badInput;
            }
        }
        if (options.json) {
            writeJson(console.out, file);
        } else {
            writeReadable(console.out, file, first, options.withLibraries);
        }
        // Shows the file's result now, as the next one may take long to decode.
        console.out.flush();
        first = false;
        // Has to come before needs is cleared. The whole copies what it keeps, after which the
        // file's own results can go, so they do not pile up over a large tree.
        addToWhole(whole, file);
        file.needs = FileNeeds{};
        file.verdicts = {};
    }
    decoding.join();
    // With first still true no file was read, and there is nothing to sum up.
    if (several && !first) {
        for (const KnownProcessor& processor : processors) {
            // These verdicts do not touch the status: a feature the whole requires is required by
            // at least one file, and that file's own verdicts have been counted above.
            whole.verdicts.push_back(verdictOf(processor, whole.features(false), whole.features(true),
                                               whole.longMode ? needs::Machine::x86_64 : needs::Machine::i386));
        }
        if (options.json) {
            writeWholeJson(console.out, whole);
        } else {
            writeWholeReadable(console.out, whole);
        }
    }
    return status;
}

#endif

}  // namespace tarvix::info
