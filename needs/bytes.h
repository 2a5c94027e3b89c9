// A file's bytes, read by range: every read is checked against the size, so
// that a damaged header can name a range past the end but never reach it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace tarvix::needs {

class Bytes {
public:
    virtual ~Bytes() = default;
    virtual uint64_t size() const = 0;
    // False when the range does not lie wholly within the bytes, or reading
    // it failed.
    virtual bool read(uint64_t offset, void* into, size_t length) const = 0;

    bool holds(uint64_t offset, uint64_t length) const {
        return offset <= size() && length <= size() - offset;
    }
    // The range in memory, where the bytes lie there whole (in memory or
    // mapped); null otherwise and where the range is not within the bytes.
    virtual const uint8_t* view(uint64_t offset, uint64_t length) const {
        (void)offset;
        (void)length;
        return nullptr;
    }
};

// Bytes in memory, owned by someone else.
class MemoryBytes : public Bytes {
public:
    MemoryBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* into, size_t length) const override;
    const uint8_t* view(uint64_t offset, uint64_t length) const override {
        return holds(offset, length) ? data_ + offset : nullptr;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// A regular file, mapped where the system maps files (memory then holds
// only the pages read), else read a range at a time.
class FileBytes : public Bytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() override;
    // False, with the reason, when the path is not a regular file that can be
    // read.
    bool open(const std::string& path, std::string& problem);
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* into, size_t length) const override;
    const uint8_t* view(uint64_t offset, uint64_t length) const override {
        return mapped_ != nullptr && holds(offset, length) ? mapped_ + offset : nullptr;
    }

private:
    FILE* file_ = nullptr;
    const uint8_t* mapped_ = nullptr;
    uint64_t size_ = 0;
};

// The NUL-terminated string at offset that ends before end; false when it
// does not end there.
bool readString(const Bytes& bytes, uint64_t offset, uint64_t end, std::string& text);

// Calls visit(entry) for each of count table entries of entrySize bytes from
// offset, of which it reads the first used bytes (at most entrySize), a block
// at a time. False when the table does not lie within the bytes; stops early
// when visit returns false.
template <typename Visit>
bool forEachEntry(const Bytes& bytes, uint64_t offset, uint64_t count, uint64_t entrySize,
                  size_t used, Visit visit);

inline uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(le16(p)) | static_cast<uint32_t>(le16(p + 2)) << 16;
}
inline uint64_t le64(const uint8_t* p) {
    return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

template <typename Visit>
bool forEachEntry(const Bytes& bytes, uint64_t offset, uint64_t count, uint64_t entrySize,
                  size_t used, Visit visit) {
    if (entrySize < used || (count > 0 && entrySize > bytes.size() / count) ||
        !bytes.holds(offset, count * entrySize)) {
        return false;
    }
    constexpr uint64_t blockBytes = 64 * 1024;
    const uint64_t perBlock = entrySize <= blockBytes ? blockBytes / entrySize : 1;
    std::vector<uint8_t> block(static_cast<size_t>(entrySize <= blockBytes ? perBlock * entrySize : used));
    for (uint64_t first = 0; first < count; first += perBlock) {
        const uint64_t entries = count - first < perBlock ? count - first : perBlock;
        const uint64_t length = entrySize <= blockBytes ? entries * entrySize : used;
        if (!bytes.read(offset + first * entrySize, block.data(), static_cast<size_t>(length))) {
            return false;
        }
        for (uint64_t i = 0; i < entries; ++i) {
            if (!visit(block.data() + i * (entrySize <= blockBytes ? entrySize : 0))) {
                return true;
            }
        }
    }
    return true;
}

}  // namespace tarvix::needs
