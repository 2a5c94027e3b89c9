#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <system_error>

#include "dump_files.h"
#include "measurements.h"

namespace bench {

namespace {

constexpr int refusedOption = 2;

struct Mode {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    // Exit statuses of a run that did its work.
    std::vector<int> done;
    std::vector<double> seconds;
    uint64_t bytes = 0;  // read per run, for a throughput; 0: none shown
};

// The ELF files below a folder (not links), as --needs DIR reads them, with
// their total size.
std::vector<std::string> elfFilesUnder(const std::filesystem::path& root, uint64_t& bytes) {
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(root, std::filesystem::directory_options::skip_permission_denied, error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code ignored;
        if (entry->is_symlink(ignored) || !entry->is_regular_file(ignored)) {
            continue;
        }
        FILE* file = fopen(entry->path().c_str(), "rb");
        char magic[4] = {};
        const bool elf = file != nullptr && fread(magic, 1, 4, file) == 4 && memcmp(magic, "\x7f" "ELF", 4) == 0;
        if (file != nullptr) {
            fclose(file);
        }
        if (elf) {
            files.push_back(entry->path().string());
            bytes += entry->file_size(ignored);
        }
    }
    return files;
}

// The largest shared library file (not a link) below the system's library
// folders; empty when there is none.
std::filesystem::path largestSharedLibrary() {
    std::filesystem::path largest;
    uintmax_t largestSize = 0;
    for (const char* root : {"/usr/lib", "/usr/local/lib"}) {
        std::error_code error;
        const auto options = std::filesystem::directory_options::skip_permission_denied;
        for (std::filesystem::recursive_directory_iterator entry(root, options, error), end;
             !error && entry != end; entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            const bool sharedLibrary = name.size() > 3 && (name.find(".so.") != std::string::npos ||
                                                           name.compare(name.size() - 3, 3, ".so") == 0);
            std::error_code ignored;
            if (sharedLibrary && entry->is_regular_file(ignored) && !entry->is_symlink(ignored)) {
                const uintmax_t size = entry->file_size(ignored);
                if (!ignored && size > largestSize) {
                    largest = entry->path();
                    largestSize = size;
                }
            }
        }
    }
    return largest;
}

std::vector<std::string> withPaths(std::vector<std::string> arguments, const DumpFiles& dumps) {
    arguments.insert(arguments.end(), dumps.paths.begin(), dumps.paths.end());
    return arguments;
}

bool isDone(const Mode& mode, int status) {
    for (const int done : mode.done) {
        if (status == done) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool reportInfoModes(size_t count, int repetitions) {
    const DumpFiles collection(count);
    const DumpFiles tenfold(10 * count);
    for (const DumpFiles* dumps : {&collection, &tenfold}) {
        if (!dumps->problem.empty()) {
            fprintf(stderr, "no dumps to decode: %s\n", dumps->problem.c_str());
            return false;
        }
    }
    // The detail beside the collection table's one run for all, then over
    // the tenfold collection beside the baseline of it.
    std::vector<Mode> modes = {
        {"`tarvix-info --json --detail --load FILE...`, " + std::to_string(count) + " dumps",
         TARVIX_INFO_PATH, withPaths({"--json", "--detail", "--load"}, collection), {0}, {}},
        {"`tarvix-info --json --detail --load FILE...`, " + std::to_string(10 * count) + " dumps",
         TARVIX_INFO_PATH, withPaths({"--json", "--detail", "--load"}, tenfold), {0}, {}},
        {"`tarvix-info --baseline --load FILE...`, " + std::to_string(10 * count) + " dumps",
         TARVIX_INFO_PATH, withPaths({"--baseline", "--load"}, tenfold), {0}, {}},
        // A compiler named: the tables' choice, and no compiler run.
        {"`tarvix-info --baseline --compiler gcc --compiler-version 14.2 --load FILE...`, " +
             std::to_string(10 * count) + " dumps",
         TARVIX_INFO_PATH,
         withPaths({"--baseline", "--compiler", "gcc", "--compiler-version", "14.2", "--load"}, tenfold),
         {0},
         {}},
    };
    const std::filesystem::path library = largestSharedLibrary();
    std::vector<std::string> notes;
    if (library.empty()) {
        notes.push_back("no shared library found below /usr/lib: `--needs` left out");
    } else {
        std::error_code ignored;
        const std::string file = library.string() + ", " +
                                 format("%.1f MB", static_cast<double>(std::filesystem::file_size(library, ignored)) / 1e6);
        // Exit status 1: the library needs what this processor lacks.
        modes.push_back({"`tarvix-info --needs FILE` (" + file + ")", TARVIX_INFO_PATH,
                         {"--needs", library.string()}, {0, 1}, {}});
        modes.push_back({"`tarvix-info --needs FILE --jobs 1` (the same file, one core)", TARVIX_INFO_PATH,
                         {"--needs", library.string(), "--jobs", "1"}, {0, 1}, {}});
        modes.push_back({"`objdump -d FILE`, the same file", "objdump", {"-d", library.string()}, {0}, {}});
        // The folder the largest library lies in, whole, beside objdump over
        // the same ELF files.
        uint64_t treeBytes = 0;
        const std::filesystem::path tree = library.parent_path();
        std::vector<std::string> files = elfFilesUnder(tree, treeBytes);
        const std::string treeName = tree.string() + ", " + std::to_string(files.size()) + " ELF files, " +
                                     format("%.0f MB", static_cast<double>(treeBytes) / 1e6);
        modes.push_back({"`tarvix-info --needs DIR` (" + treeName + ")", TARVIX_INFO_PATH,
                         {"--needs", tree.string()}, {0, 1}, {}, treeBytes});
        // objdump on every core too, a few files per process.
        std::vector<std::string> objdump{
            "-c", "printf '%s\\0' \"$@\" | xargs -0 -P \"$(nproc)\" -n 8 objdump -d >/dev/null 2>&1; exit 0",
            "objdump"};
        objdump.insert(objdump.end(), files.begin(), files.end());
        modes.push_back({"`objdump -d` over the same files, on every core", "sh", objdump, {0}, {}, treeBytes});
    }

    // One untimed run of each tarvix-info mode: one this tarvix-info refuses
    // is left out with a note, and objdump, which is there to set --needs
    // against, with it (a run of objdump over the file takes many seconds).
    bool measured = true;
    bool needsMeasured = false;
    for (auto mode = modes.begin(); mode != modes.end();) {
        const bool info = mode->program == TARVIX_INFO_PATH;
        const int status = info ? runProgram(mode->program, mode->arguments, true)
                                : runProgram("objdump", {"--version"}, true);
        if (info ? isDone(*mode, status) : needsMeasured && status == 0) {
            needsMeasured = needsMeasured || mode->arguments.front() == "--needs";
            ++mode;
            continue;
        }
        if (info && status == refusedOption) {
            notes.push_back(mode->name + ": left out, this tarvix-info refuses the option (exit status 2)");
        } else if (!info) {
            notes.push_back(mode->name + ": left out, " +
                            (needsMeasured ? std::string("objdump did not run") : "no --needs to set it against"));
        } else {
            fprintf(stderr, "%s failed (exit status %d) in %s\n", mode->program.c_str(), status,
                    mode->name.c_str());
            measured = false;
        }
        mode = modes.erase(mode);
    }
    const bool ran = interleave(repetitions, modes.size(), [&](size_t turn) {
        Mode& mode = modes[turn];
        const int64_t start = nowNanoseconds();
        if (const int status = runProgram(mode.program, mode.arguments); !isDone(mode, status)) {
            fprintf(stderr, "%s failed (exit status %d) in %s\n", mode.program.c_str(), status,
                    mode.name.c_str());
            return false;
        }
        mode.seconds.push_back(static_cast<double>(nowNanoseconds() - start) / 1e9);
        return true;
    });

    printf("\n### tarvix-info's other modes (median of %d runs, output to /dev/null)\n\n", repetitions);
    printf("| what | wall time |\n|---|---|\n");
    for (const Mode& mode : modes) {
        const double seconds = median(mode.seconds);
        const std::string rate =
            mode.bytes > 0 && seconds > 0 ? format(", %.0f MB/s", static_cast<double>(mode.bytes) / 1e6 / seconds) : "";
        printf("| %s | %s%s |\n", mode.name.c_str(), format("%.3f s", seconds).c_str(), rate.c_str());
    }
    for (const std::string& note : notes) {
        printf("| %s | |\n", note.c_str());
    }
    return ran && measured;
}

}  // namespace bench
