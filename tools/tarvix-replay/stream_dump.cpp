#include "stream_dump.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvix::replay {

namespace {

constexpr const char* standardStream = "-";

// What the reader reads goes to the copy too.
struct CopyingSource {
    int from;
    int to;
    int copyError;  // errno of a failed write to the copy, or 0
};

bool writeAll(int file, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = write(file, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

long readAndCopy(void* context, char* buffer, size_t size) {
    CopyingSource* source = static_cast<CopyingSource*>(context);
    ssize_t got;
    do {
        got = read(source->from, buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got > 0 && !writeAll(source->to, buffer, static_cast<size_t>(got))) {
        source->copyError = errno != 0 ? errno : ENOSPC;
        return -1;
    }
    return static_cast<long>(got);
}

std::string temporaryDirectory() {
    const char* chosen = getenv("TMPDIR");
    std::string directory = chosen != nullptr && *chosen != '\0' ? chosen : "/tmp";
    // The host may change its directory: the copy goes by a full path.
    char* full = realpath(directory.c_str(), nullptr);
    if (full != nullptr) {
        directory = full;
        free(full);
    }
    return directory;
}

bool cannotKeepCopy(DumpError& error, const char* shown, const std::string& directory, int reason) {
    snprintf(error.message, sizeof error.message, "%s: cannot keep a copy of it in %s: %s", shown,
             directory.c_str(), strerror(reason));
    return false;
}

}  // namespace

bool readableTwice(const char* path) {
    struct stat status;
    return strcmp(path, standardStream) != 0 && stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

bool readIntoPrivateCopy(const char* path, std::string& copy, RecordedProcessor& processor,
                         DumpError& error) {
    const bool standardInput = strcmp(path, standardStream) == 0;
    const char* shown = standardInput ? "standard input" : path;
    const int from = standardInput ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        snprintf(error.message, sizeof error.message, "%s: cannot open it: %s", path, strerror(errno));
        return false;
    }
    const std::string directory = temporaryDirectory();
    copy = directory + "/tarvix-replay-XXXXXX";
    const int to = mkostemp(copy.data(), O_CLOEXEC);
    if (to < 0) {
        const int reason = errno;
        if (!standardInput) {
            close(from);
        }
        return cannotKeepCopy(error, shown, directory, reason);
    }
    CopyingSource source{from, to, 0};
    bool read = readDump(ByteSource{readAndCopy, &source}, shown, processor, error);
    if (close(to) != 0 && read) {
        source.copyError = errno;
    }
    if (source.copyError != 0) {
        read = cannotKeepCopy(error, shown, directory, source.copyError);
    }
    if (!standardInput) {
        close(from);
    }
    if (!read) {
        unlink(copy.c_str());
    }
    return read;
}

}  // namespace tarvix::replay
