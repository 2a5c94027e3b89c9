#include "bytes.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <sys/mman.h>
#endif

namespace tarvix::needs {

bool MemoryBytes::read(uint64_t offset, void* into, size_t length) const {
    if (!holds(offset, length)) {
        return false;
    }
    if (length > 0) {
        memcpy(into, data_ + offset, length);
    }
    return true;
}

bool readString(const Bytes& bytes, uint64_t offset, uint64_t end, std::string& text) {
    text.clear();
    if (end > bytes.size()) {
        end = bytes.size();
    }
    char chunk[256];
    while (offset < end) {
        const size_t length = static_cast<size_t>(end - offset < sizeof chunk ? end - offset : sizeof chunk);
        if (!bytes.read(offset, chunk, length)) {
            return false;
        }
        const void* nul = memchr(chunk, 0, length);
        if (nul != nullptr) {
            text.append(chunk, static_cast<const char*>(nul) - chunk);
            return true;
        }
        text.append(chunk, length);
        offset += length;
    }
    return false;
}

FileBytes::~FileBytes() {
#if !defined(_WIN32)
    if (mapped_ != nullptr) {
        munmap(const_cast<uint8_t*>(mapped_), static_cast<size_t>(size_));
    }
#endif
    if (file_ != nullptr) {
        fclose(file_);
    }
}

bool FileBytes::open(const std::string& path, std::string& problem) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        problem = std::string("cannot read it: ") + strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        problem = "is a directory, not a program or library";
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        problem = "is not a regular file";
        return false;
    }
    file_ = fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        problem = std::string("cannot read it: ") + strerror(errno);
        return false;
    }
    size_ = static_cast<uint64_t>(status.st_size);
#if !defined(_WIN32)
    // A file that cannot be mapped (too large for the address space, a
    // special file system) is still read a range at a time.
    if (size_ > 0 && size_ <= SIZE_MAX) {
        void* mapped = mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_PRIVATE,
                            fileno(file_), 0);
        if (mapped != MAP_FAILED) {
            mapped_ = static_cast<const uint8_t*>(mapped);
        }
    }
#endif
    return true;
}

bool FileBytes::read(uint64_t offset, void* into, size_t length) const {
    if (!holds(offset, length)) {
        return false;
    }
    if (mapped_ != nullptr) {
        if (length > 0) {
            memcpy(into, mapped_ + offset, length);
        }
        return true;
    }
#if defined(_WIN32)
    if (_fseeki64(file_, static_cast<long long>(offset), SEEK_SET) != 0) {
#else
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
#endif
        return false;
    }
    return fread(into, 1, length, file_) == length;
}

}  // namespace tarvix::needs
