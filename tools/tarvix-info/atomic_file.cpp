#include "atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tarvix::info {

namespace {

bool failWith(std::string& reason, int error) {
    reason = strerror(error);
    return false;
}

// Writes all of it, in as many calls as it takes; errno says why not.
bool writeAll(int file, const std::string& contents) {
    constexpr size_t mostAtOnce = size_t{1} << 30;
    const char* next = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        const unsigned chunk = static_cast<unsigned>(left < mostAtOnce ? left : mostAtOnce);
        const auto written = write(file, next, chunk);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        next += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

// What is at the path now decides how it is written.
enum class Target { absent, regular, other, unknown };

#if defined(_WIN32)

std::string systemReason(DWORD error) {
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == '.' || text[length - 1] == ' ')) {
        --length;
    }
    return length > 0 ? std::string(text, length) : "error " + std::to_string(error);
}

// Devices (NUL, CON) are not disk files; stat does not tell them apart.
Target targetAt(const std::string& path, std::string& replaced) {
    const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    replaced = path;
    if (file == INVALID_HANDLE_VALUE) {
        return Target::absent;
    }
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_DISK ? Target::regular : Target::other;
}

int openDirectly(const std::string& path) {
    return _open(path.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
}

int createTemporaryBeside(const std::string& path, std::string& temporary) {
    static unsigned attempt = 0;
    for (int tries = 0; tries < 100; ++tries) {
        char ending[48];
        snprintf(ending, sizeof ending, ".%lu-%u.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                 attempt++);
        temporary = path + ending;
        const int file = _open(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                               _S_IREAD | _S_IWRITE);
        if (file >= 0 || errno != EEXIST) {
            return file;
        }
    }
    return -1;
}

bool flushToDisk(int file) {
    return _commit(file) == 0;
}

bool keepPermissions(int, Target, const std::string&) {
    return true;
}

bool replaceWith(const std::string& temporary, const std::string& path, std::string& reason) {
    if (MoveFileExA(temporary.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    reason = systemReason(GetLastError());
    return false;
}

#else

Target targetAt(const std::string& path, std::string& replaced) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        replaced = path;
        return errno == ENOENT ? Target::absent : Target::unknown;
    }
    if (!S_ISREG(status.st_mode)) {
        return Target::other;
    }
    // A symbolic link stays one: the file it names is replaced.
    char* resolved = realpath(path.c_str(), nullptr);
    replaced = resolved != nullptr ? resolved : path;
    free(resolved);
    return Target::regular;
}

int openDirectly(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
}

int createTemporaryBeside(const std::string& path, std::string& temporary) {
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    temporary = directory + "." + name + ".XXXXXX";
    return mkostemp(temporary.data(), O_CLOEXEC);
}

bool flushToDisk(int file) {
    return fsync(file) == 0;
}

// The new file gets the old one's permissions and owner, or a new file's.
bool keepPermissions(int file, Target target, const std::string& path) {
    struct stat status;
    if (target == Target::regular && stat(path.c_str(), &status) == 0) {
        // Only root may give a file away; the permissions still apply.
        if (fchown(file, status.st_uid, status.st_gid) != 0) {
            status.st_mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        }
        return fchmod(file, status.st_mode & 07777) == 0;
    }
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(file, 0666 & ~mask) == 0;
}

bool replaceWith(const std::string& temporary, const std::string& path, std::string& reason) {
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        return failWith(reason, errno);
    }
    // The rename itself reaches the disk with its directory.
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int folder = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

#endif

bool writeDirectly(const std::string& path, const std::string& contents, std::string& reason) {
    const int file = openDirectly(path);
    if (file < 0) {
        return failWith(reason, errno);
    }
    const bool written = writeAll(file, contents);
    const int error = errno;
    if (close(file) != 0 && written) {
        return failWith(reason, errno);
    }
    return written || failWith(reason, error);
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& contents,
                         std::string& reason) {
    std::string replaced;
    const Target target = targetAt(path, replaced);
    if (target == Target::unknown) {
        return failWith(reason, errno);
    }
    if (target == Target::other) {
        return writeDirectly(path, contents, reason);
    }
    std::string temporary;
    const int file = createTemporaryBeside(replaced, temporary);
    if (file < 0) {
        return failWith(reason, errno);
    }
    bool written = keepPermissions(file, target, replaced) && writeAll(file, contents) &&
                   flushToDisk(file);
    int error = errno;
    if (close(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && replaceWith(temporary, replaced, reason)) {
        return true;
    }
    if (!written) {
        reason = strerror(error);
    }
    remove(temporary.c_str());
    return false;
}

}  // namespace tarvix::info
