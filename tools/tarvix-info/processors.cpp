#include "processors.h"

#include <errno.h>
#include <string.h>

#include <memory>

#include "dump_reader.h"
#include "info.h"
#include "live_reading.h"
#include "replay_seam.h"
#include "tarvix.h"

namespace tarvix::info {

namespace {

constexpr const char* standardInputName = "standard input";
// As long as a dump's line may be; no system's path is longer.
constexpr size_t longestPath = 64 * 1024;

// The paths of a --files-from list, one at a time: memory stays that of one
// path, however long the list.
class PathList {
public:
    PathList(const Console& console, const Options& options)
        : console_(console), separator_(options.nullSeparated ? '\0' : '\n') {
        if (options.filesFrom.empty()) {
            return;
        }
        name_ = options.filesFrom;
        stream_ = name_ == standardStream ? console.in : fopen(name_.c_str(), "rb");
        owned_ = stream_ != nullptr && stream_ != console.in;
        if (stream_ == nullptr) {
            failed_ = true;
            fail(console, name_ + ": cannot open it: " + strerror(errno));
        }
    }
    ~PathList() {
        if (owned_) {
            fclose(stream_);
        }
    }
    PathList(const PathList&) = delete;
    PathList& operator=(const PathList&) = delete;

    // The next path; false at the end of the list or when reading failed.
    bool next(std::string& path) {
        if (stream_ == nullptr || failed_) {
            return false;
        }
        for (;;) {
            path.clear();
            ++number_;
            int c;
            while ((c = fgetc(stream_)) != EOF && c != separator_) {
                // A NUL-separated list read by lines, or no list of paths at
                // all: a path cut at the NUL would name another file.
                if (c == '\0') {
                    return refuse("holds a NUL byte (NUL-separated paths need --null)");
                }
                if (path.size() == longestPath) {
                    return refuse("is longer than 64 KiB: not a path");
                }
                path += static_cast<char>(c);
            }
            if (c == EOF && ferror(stream_)) {
                failed_ = true;
                fail(console_, shownName() + ": cannot read it: " + strerror(errno));
                return false;
            }
            if (separator_ == '\n' && !path.empty() && path.back() == '\r') {
                path.pop_back();
            }
            if (!path.empty()) {
                return true;
            }
            if (c == EOF) {
                return false;
            }
        }
    }

    bool failed() const { return failed_; }

    std::string shownName() const { return name_ == standardStream ? standardInputName : name_; }

private:
    // Ends the list at a path that cannot be one; false.
    bool refuse(const char* why) {
        failed_ = true;
        fail(console_, shownName() + ": " + (separator_ == '\n' ? "line " : "path ") +
                           std::to_string(number_) + " " + why);
        return false;
    }

    const Console& console_;
    const char separator_;
    std::string name_;
    FILE* stream_ = nullptr;
    bool owned_ = false;
    bool failed_ = false;
    size_t number_ = 0;
};

}  // namespace

void playProcessor(const Processor& processor, bool liveClock) {
    replay::installPlayback(processor.live ? replay::Playback{nullptr, liveClock, 0}
                                           : replay::Playback{processor.leaves, false, 0});
}

void probeAfresh() {
    ProcInfo = ProcInfoRec{};
    lib_start();
    getCPUInfo();
}

int fail(const Console& console, const std::string& message) {
    console.err << "tarvix-info: " << message << '\n';
    return badInput;
}

bool readDumpNamed(const Console& console, const std::string& path,
                   replay::RecordedProcessors& cpus, replay::RecordedProcessor& leaves) {
    replay::DumpError error;
    const bool read =
        path == standardStream
            ? replay::readDumpCpusStream(console.in, standardInputName, cpus, leaves, error)
            : replay::readDumpCpusFile(path.c_str(), cpus, leaves, error);
    if (!read) {
        fail(console, error.message);
        return false;
    }
    cpus.load(0, leaves);
    return true;
}

int forEachProcessor(const Console& console, const Options& options, bool readLive,
                     const std::function<bool(const Processor&)>& visit) {
    int status = done;
    // One processor's leaves at a time, however many are read: its CPUs, the
    // first of them, and for this one what its system says.
    const auto leaves = std::make_unique<replay::RecordedProcessor>();
    replay::RecordedProcessors cpus;
    LiveFacts facts;
    if (options.includesLive()) {
        Processor live;
        live.shown = live.json = thisProcessorName;
        live.live = true;
        if (readLive) {
            // --save writes every leaf of every CPU.
            leaves->hasIdentificationInstruction = readLiveMachine(
                cpus, *leaves, live.state, facts,
                options.mode == Mode::save ? LaterCpus::whole : LaterCpus::varyingLeaves);
            live.leaves = leaves.get();
            live.cpus = &cpus;
            live.system = &facts;
        }
        if (!visit(live)) {
            return status;
        }
    }
    const auto visitDump = [&](const std::string& path) {
        Processor dump;
        dump.shown = path == standardStream ? standardInputName : path;
        dump.json = path;
        if (!readDumpNamed(console, path, cpus, *leaves)) {
            status = badInput;
            return true;
        }
        dump.leaves = leaves.get();
        dump.cpus = &cpus;
        return visit(dump);
    };
    for (const std::string& path : options.loadPaths) {
        if (!visitDump(path)) {
            return status;
        }
    }
    PathList list(console, options);
    std::string path;
    bool listed = false;
    while (list.next(path)) {
        listed = true;
        // A list names files: "-" there is the file of that name.
        if (!visitDump(path == standardStream ? "./-" : path)) {
            return status;
        }
    }
    if (list.failed()) {
        return badInput;
    }
    // Nothing read is no answer: a check over an empty fleet would pass.
    if (!listed && !options.includesLive() && options.loadPaths.empty()) {
        return fail(console, list.shownName() + " lists no dump: no processor to read");
    }
    return status;
}

}  // namespace tarvix::info
