// Loading a recorded processor: the dump is read, its first CPU decoded and
// every CPU counted inside one block, whose head, the answer, is all that
// is kept.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "dump_lines.h"
#include "dump_reader.h"
#include "library_detail.h"

namespace tarvix::detail_library {

namespace {

constexpr size_t alignment = 16;

constexpr size_t aligned(size_t bytes) {
    return (bytes + alignment - 1) / alignment * alignment;
}

int statusOf(replay::DumpError::Kind kind) {
    switch (kind) {
        case replay::DumpError::cannotOpen:
            return TARVIX_ERROR_OPEN;
        case replay::DumpError::isDirectory:
            return TARVIX_ERROR_DIRECTORY;
        case replay::DumpError::cannotRead:
            return TARVIX_ERROR_READ;
        case replay::DumpError::noMemory:
            return TARVIX_ERROR_MEMORY;
        case replay::DumpError::none:
        case replay::DumpError::damaged:
            break;
    }
    return TARVIX_ERROR_DAMAGED;
}

int refuse(int status, char* message, size_t size, const char* text) {
    putMessage(message, size, text);
    return status;
}

// What a load works in after the answer, in the same block: the reader's
// buffers, the CPU being read, and the places of every CPU counted.
struct Workspace {
    replay::RecordedProcessor scratch;
    TallyRoom room;
};

struct Loading {
    Answer& answer;
    CpuTally tally;
};

// The first CPU's leaves are the answer's; each CPU is counted.
replay::CpuSink sinkInto(Loading& loading) {
    return replay::CpuSink{
        [](void* context, uint32_t, const replay::RecordedProcessor& processor) {
            Loading& into = *static_cast<Loading*>(context);
            if (into.answer.leaves.size() == 0) {
                into.answer.leaves = processor;
            }
            into.tally.take(placedCpuOf(processor));
            return true;
        },
        [](void*, const char*) {}, &loading};
}

// read(sink, scratch, error, buffers) reads the dump; the answer goes to
// *detail.
template <typename Read>
int load(tarvix_detail** detail, char* message, size_t size, Read read) {
    if (detail == nullptr) {
        return refuse(TARVIX_ERROR_ARGUMENT, message, size, "no place for the answer given");
    }
    *detail = nullptr;
    constexpr size_t answerBytes = aligned(sizeof(Answer));
    constexpr size_t workspaceBytes = aligned(sizeof(Workspace));
    char* block = static_cast<char*>(malloc(answerBytes + workspaceBytes + replay::LineReader::bufferBytes()));
    if (block == nullptr) {
        return refuse(TARVIX_ERROR_MEMORY, message, size, "no memory for the dump");
    }
    auto* answer = new (block) Answer;
    auto* workspace = new (block + answerBytes) Workspace;
    Loading loading{*answer, CpuTally(workspace->room)};
    replay::CpuSink sink = sinkInto(loading);
    replay::DumpError error;
    if (!read(sink, workspace->scratch, error, block + answerBytes + workspaceBytes)) {
        free(block);
        return refuse(statusOf(error.kind), message, size, error.message);
    }
    answer->loaded = true;
    decodeInto(*answer, detail::RegisterState{});
    answer->counts = loading.tally.counts(answer->decoded);
    // Only the answer is kept, not the reading's room; shrinking may move it.
    void* kept = realloc(block, sizeof(Answer));
    *detail = handleOf(static_cast<Answer*>(kept != nullptr ? kept : block));
    putMessage(message, size, "");
    return TARVIX_OK;
}

}  // namespace

void putMessage(char* message, size_t size, const char* text) {
    if (message == nullptr || size == 0) {
        return;
    }
    const size_t length = strlen(text);
    const size_t kept = length < size ? length : size - 1;
    memcpy(message, text, kept);
    message[kept] = '\0';
}

}  // namespace tarvix::detail_library

using namespace tarvix;
using namespace tarvix::detail_library;

extern "C" {

TARVIX_DETAIL_API int tarvix_detail_read_file(const char* path, tarvix_detail** detail,
                                              char* message, size_t size) {
    if (path == nullptr) {
        return refuse(TARVIX_ERROR_ARGUMENT, message, size, "no dump named");
    }
    return load(detail, message, size,
                [path](replay::CpuSink& sink, replay::RecordedProcessor& scratch,
                       replay::DumpError& error, char* buffers) {
                    return replay::readDumpFileEach(path, sink, scratch, error, buffers);
                });
}

TARVIX_DETAIL_API int tarvix_detail_read_text(const char* text, size_t length, const char* name,
                                              tarvix_detail** detail, char* message, size_t size) {
    if (text == nullptr) {
        return refuse(TARVIX_ERROR_ARGUMENT, message, size, "no text given");
    }
    const char* shown = name != nullptr ? name : "text";
    return load(detail, message, size,
                [&](replay::CpuSink& sink, replay::RecordedProcessor& scratch,
                    replay::DumpError& error, char* buffers) {
                    return replay::readDumpTextEach(text, length, shown, sink, scratch, error, buffers);
                });
}

TARVIX_DETAIL_API tarvix_detail* tarvix_detail_load(const char* path, char* message, size_t size) {
    tarvix_detail* detail = nullptr;
    tarvix_detail_read_file(path, &detail, message, size);
    return detail;
}

TARVIX_DETAIL_API void tarvix_detail_free(tarvix_detail* detail) {
    if (detail != nullptr && answerOf(detail)->loaded) {
        free(detail);
    }
}

}  // extern "C"
