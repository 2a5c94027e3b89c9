// Assembles the first processor of a dump from its leaf lines.
#include "dump_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cpu_sections.h"
#include "dump_lines.h"
#include "is_directory.h"
#include "leaf_line.h"
#include "not_a_dump.h"

namespace tarvix::replay {

namespace {

// Bytes as they are; not passed on to programs the process starts.
#if defined(_WIN32)
constexpr int openFlags = O_RDONLY | O_BINARY;
#else
constexpr int openFlags = O_RDONLY | O_CLOEXEC;
#endif

void describe(DumpError& error, DumpError::Kind kind, const char* format, ...) {
    error.kind = kind;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(error.message, sizeof error.message, format, arguments);
    va_end(arguments);
}

long readStream(void* context, char* buffer, size_t size) {
    FILE* stream = static_cast<FILE*>(context);
    const size_t got = fread(buffer, 1, size, stream);
    return got == 0 && ferror(stream) ? -1 : static_cast<long>(got);
}

long readDescriptor(void* context, char* buffer, size_t size) {
    const int file = *static_cast<const int*>(context);
    for (;;) {
        const auto got = read(file, buffer, static_cast<unsigned>(size));
        if (got >= 0 || errno != EINTR) {
            return static_cast<long>(got);
        }
    }
}

struct Text {
    const char* next;
    size_t left;
};

long readText(void* context, char* buffer, size_t size) {
    Text* text = static_cast<Text*>(context);
    const size_t given = size < text->left ? size : text->left;
    memcpy(buffer, text->next, given);
    text->next += given;
    text->left -= given;
    return static_cast<long>(given);
}

// Reports why a line stops the reading; false when it does not.
bool lineFault(LineReader::Outcome outcome, const LineReader& lines, const DumpLine& line,
               const char* sourceName, DumpError& error) {
    const unsigned long lineNumber =
        outcome == LineReader::lineRead ? line.number : lines.lineNumber();
    switch (outcome) {
    case LineReader::readFailed:
        describe(error, DumpError::cannotRead, "%s: cannot read it", sourceName);
        return true;
    case LineReader::lineTooLong:
        describe(error, DumpError::damaged, "%s:%lu: a line longer than %lu bytes", sourceName, lineNumber,
                 static_cast<unsigned long>(longestLine));
        return true;
    case LineReader::halfCharacter:
        describe(error, DumpError::damaged, "%s:%lu: the UTF-16 text ends in the middle of a character", sourceName,
                 lineNumber);
        return true;
    case LineReader::lineRead:
    case LineReader::endOfInput:
        break;
    }
    if (line.holdsNul && !lines.decodesUtf16() && looksLikeUtf16(line)) {
        describe(error, DumpError::damaged,
                 "%s:%lu: every other byte is NUL, as in UTF-16 text without a byte-order mark: "
                 "save the dump as UTF-8, or as UTF-16 with its mark",
                 sourceName, lineNumber);
        return true;
    }
    if (line.holdsNul) {
        describe(error, DumpError::damaged, "%s:%lu: a NUL byte in the line", sourceName, lineNumber);
        return true;
    }
    return false;
}

// Where the lines' processors go: the first alone, or each to a sink.
struct Reading {
    RecordedProcessor& current;
    // Null: the first processor only.
    CpuSink* every;
    // CPUs the sink has taken, and the number of the last.
    size_t taken = 0;
    uint32_t lastNumber = 0;
    // The number of the last CPU section header, if one came since the
    // current CPU began.
    bool headerSeen = false;
    uint32_t headerNumber = 0;
    uint32_t currentNumber = 0;
    // A later CPU that cannot be read is left out: its lines up to the next
    // CPU are passed over.
    bool skipping = false;

    bool firstCpu() const { return every == nullptr || taken == 0; }

    void note(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[RecordedProcessors::noteLength];
        va_list arguments;
        va_start(arguments, format);
        vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        every->note(every->context, text);
    }

    // Ends the current CPU; false when no more can be held.
    bool finishCpu(const char* sourceName, unsigned long lineNumber) {
        if (skipping || every == nullptr) {
            return true;
        }
        if (taken == RecordedProcessors::mostCpus) {
            note("%s:%lu: more than %lu CPU sections: the rest are not read", sourceName, lineNumber,
                 static_cast<unsigned long>(RecordedProcessors::mostCpus));
            return false;
        }
        if (!every->take(every->context, currentNumber, current)) {
            note("%s:%lu: no room for more CPUs' answers (at most %lu): the rest are not read",
                 sourceName, lineNumber, static_cast<unsigned long>(RecordedProcessors::mostAnswers));
            return false;
        }
        ++taken;
        lastNumber = currentNumber;
        return true;
    }

    void beginCpu() {
        const uint32_t next = taken > 0 ? lastNumber + 1 : 0;
        currentNumber = headerSeen ? headerNumber : next;
        headerSeen = false;
        skipping = false;
        current.clear();
    }

    // A later CPU's damage: noted, and the CPU left out.
    void leaveOut(const char* sourceName, unsigned long lineNumber, const char* what) {
        note("%s:%lu: %s: CPU %lu left out", sourceName, lineNumber, what,
             static_cast<unsigned long>(currentNumber));
        skipping = true;
    }
};

bool readLines(LineReader& lines, const char* sourceName, Reading& reading, DumpError& error) {
    RecordedProcessor& processor = reading.current;
    bool started = false;
    // Before the processor starts: a file that holds no leaves is told by
    // what it is, rather than by the first line no parser expected.
    LookAlike lookAlike = LookAlike::none;
    ParsedLine parsed{};
    DumpLine line{};
    for (;;) {
        const LineReader::Outcome outcome = lines.next(line);
        if (outcome == LineReader::endOfInput) {
            break;
        }
        if (lineFault(outcome, lines, line, sourceName, error)) {
            if (!started || reading.firstCpu()) {
                return false;
            }
            // What came before the fault stands; the CPU it cut is left out.
            reading.note("%s", error.message);
            reading.note("%s: CPU %lu and any after it not read", sourceName,
                         static_cast<unsigned long>(reading.currentNumber));
            error.message[0] = '\0';
            return true;
        }
        const LineKind kind = parseLeafLine(line.text, parsed);
        if (kind == LineKind::notLeafLine) {
            if (!started && lookAlike == LookAlike::none) {
                lookAlike = lookAlikeOf(line.text);
            }
            uint32_t number = 0;
            if (reading.every != nullptr && cpuSectionNumber(skipBlanks(line.text), number)) {
                reading.headerSeen = true;
                reading.headerNumber = number;
            }
            continue;
        }
        const bool startsProcessor =
            kind == LineKind::leafAnswer && parsed.leaf == 0 &&
            (parsed.subLeaf == 0 || parsed.subLeafInOrder);
        if (!started && !startsProcessor && lookAlike != LookAlike::none) {
            break;
        }
        if (startsProcessor && started) {
            if (reading.every == nullptr || !reading.finishCpu(sourceName, line.number)) {
                return true;
            }
            reading.beginCpu();
        }
        if (reading.skipping) {
            continue;
        }
        if (kind == LineKind::damaged) {
            if (!reading.firstCpu()) {
                reading.leaveOut(sourceName, line.number, parsed.error);
                continue;
            }
            describe(error, DumpError::damaged, "%s:%lu: %s", sourceName, line.number, parsed.error);
            return false;
        }
        if (!started && !startsProcessor) {
            describe(error, DumpError::damaged, "%s:%lu: %s %08lX comes before the processor's leaf 0", sourceName,
                     line.number, parsed.subLeaf == 0 ? "leaf" : "a sub-leaf of leaf",
                     static_cast<unsigned long>(parsed.leaf));
            return false;
        }
        if (!started) {
            reading.beginCpu();
        }
        started = true;
        const uint32_t subLeaf =
            parsed.subLeafInOrder ? processor.subLeavesOf(parsed.leaf) : parsed.subLeaf;
        if (!processor.add(parsed.leaf, subLeaf, parsed.answer)) {
            char what[96];
            snprintf(what, sizeof what, "more than %lu leaves and sub-leaves for one processor",
                     static_cast<unsigned long>(RecordedProcessor::capacity));
            if (!reading.firstCpu()) {
                reading.leaveOut(sourceName, line.number, what);
                continue;
            }
            describe(error, DumpError::damaged, "%s:%lu: %s", sourceName, line.number, what);
            return false;
        }
    }
    if (!started && lookAlike != LookAlike::none) {
        describe(error, DumpError::damaged,
                 "%s: this looks like %s, which holds no leaves: take a dump with "
                 "\"cpuid -1 -r\" or \"tarvix-info --save FILE\" instead",
                 sourceName, nameOf(lookAlike));
        return false;
    }
    if (!started) {
        describe(error, DumpError::damaged, "%s: no leaf 0 in the dump", sourceName);
        return false;
    }
    reading.finishCpu(sourceName, lines.lineNumber());
    return true;
}

bool readWith(const ByteSource& source, const char* sourceName, Reading& reading, DumpError& error,
              char* buffers) {
    error.kind = DumpError::none;
    error.message[0] = '\0';
    LineReader lines(source, buffers);
    if (!lines.ready()) {
        describe(error, DumpError::noMemory, "%s: no memory to read it", sourceName);
        return false;
    }
    return readLines(lines, sourceName, reading, error);
}

}  // namespace

bool readDump(const ByteSource& source, const char* sourceName, RecordedProcessor& processor,
              DumpError& error, char* buffers) {
    processor.clear();
    Reading reading{processor, nullptr};
    return readWith(source, sourceName, reading, error, buffers);
}

bool readDumpEach(const ByteSource& source, const char* sourceName, CpuSink& sink,
                  RecordedProcessor& scratch, DumpError& error, char* buffers) {
    Reading reading{scratch, &sink};
    return readWith(source, sourceName, reading, error, buffers);
}

namespace {

// The sink of a reading into RecordedProcessors.
CpuSink sinkInto(RecordedProcessors& cpus) {
    return CpuSink{
        [](void* context, uint32_t number, const RecordedProcessor& processor) {
            return static_cast<RecordedProcessors*>(context)->append(number, processor);
        },
        [](void* context, const char* text) {
            static_cast<RecordedProcessors*>(context)->note("%s", text);
        },
        &cpus};
}

}  // namespace

bool readDumpCpus(const ByteSource& source, const char* sourceName, RecordedProcessors& cpus,
                  RecordedProcessor& scratch, DumpError& error) {
    cpus.clear();
    CpuSink sink = sinkInto(cpus);
    if (!readDumpEach(source, sourceName, sink, scratch, error, nullptr)) {
        cpus.clear();
        return false;
    }
    return true;
}

bool readDumpStream(FILE* stream, const char* sourceName, RecordedProcessor& processor,
                    DumpError& error) {
    return readDump(ByteSource{readStream, stream}, sourceName, processor, error);
}

bool readDumpText(const char* text, size_t length, const char* sourceName,
                  RecordedProcessor& processor, DumpError& error, char* buffers) {
    Text remaining{text, length};
    return readDump(ByteSource{readText, &remaining}, sourceName, processor, error, buffers);
}

namespace {

// Opens a dump by its path, as a descriptor rather than a stream: reading a
// file takes no memory but the reader's buffers. -1 after naming why it
// cannot be.
int openDump(const char* path, DumpError& error) {
    if (isDirectory(path)) {
        describe(error, DumpError::isDirectory, "%s: is a directory, not a dump", path);
        return -1;
    }
    const int file = open(path, openFlags);
    if (file < 0) {
        describe(error, DumpError::cannotOpen, "%s: cannot open it: %s", path, strerror(errno));
    }
    return file;
}

}  // namespace

bool readDumpFile(const char* path, RecordedProcessor& processor, DumpError& error,
                  char* buffers) {
    int file = openDump(path, error);
    if (file < 0) {
        return false;
    }
    const bool read = readDump(ByteSource{readDescriptor, &file}, path, processor, error, buffers);
    close(file);
    return read;
}

bool readDumpCpusStream(FILE* stream, const char* sourceName, RecordedProcessors& cpus,
                        RecordedProcessor& scratch, DumpError& error) {
    return readDumpCpus(ByteSource{readStream, stream}, sourceName, cpus, scratch, error);
}

bool readDumpCpusText(const char* text, size_t length, const char* sourceName,
                      RecordedProcessors& cpus, RecordedProcessor& scratch, DumpError& error) {
    Text remaining{text, length};
    return readDumpCpus(ByteSource{readText, &remaining}, sourceName, cpus, scratch, error);
}

bool readDumpCpusFile(const char* path, RecordedProcessors& cpus, RecordedProcessor& scratch,
                      DumpError& error) {
    cpus.clear();
    CpuSink sink = sinkInto(cpus);
    if (!readDumpFileEach(path, sink, scratch, error, nullptr)) {
        cpus.clear();
        return false;
    }
    return true;
}

bool readDumpTextEach(const char* text, size_t length, const char* sourceName, CpuSink& sink,
                      RecordedProcessor& scratch, DumpError& error, char* buffers) {
    Text remaining{text, length};
    return readDumpEach(ByteSource{readText, &remaining}, sourceName, sink, scratch, error, buffers);
}

bool readDumpFileEach(const char* path, CpuSink& sink, RecordedProcessor& scratch,
                      DumpError& error, char* buffers) {
    int file = openDump(path, error);
    if (file < 0) {
        return false;
    }
    const bool read = readDumpEach(ByteSource{readDescriptor, &file}, path, sink, scratch, error, buffers);
    close(file);
    return read;
}

}  // namespace tarvix::replay
