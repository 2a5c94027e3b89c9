#include "elf_program.h"

#include <elf.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvix::replay {

namespace {

bool isProgram(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

bool readAt(int file, uint64_t offset, void* into, size_t size) {
    return pread(file, into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// Far more than any program's dynamic section or string table.
constexpr uint64_t mostTableBytes = uint64_t{1} << 20;

std::vector<std::string> folders(const char* list) {
    std::vector<std::string> split;
    for (const char* start = list;; ++start) {
        const char* end = strchr(start, ':');
        split.emplace_back(start, end != nullptr ? static_cast<size_t>(end - start) : strlen(start));
        if (end == nullptr) {
            return split;
        }
        start = end;
    }
}

// x86 programs are little-endian; the class decides the layouts.
template <typename Header, typename ProgramHeader, typename Dynamic>
bool readDynamic(int file, ElfObject& object) {
    Header header;
    if (!readAt(file, 0, &header, sizeof header) || header.e_phentsize != sizeof(ProgramHeader)) {
        return false;
    }
    std::vector<ProgramHeader> segments(header.e_phnum);
    if (!readAt(file, header.e_phoff, segments.data(), segments.size() * sizeof(ProgramHeader))) {
        return false;
    }
    std::vector<Dynamic> entries;
    for (const ProgramHeader& segment : segments) {
        object.interpreter = object.interpreter || segment.p_type == PT_INTERP;
        if (segment.p_type == PT_DYNAMIC && segment.p_filesz <= mostTableBytes) {
            entries.resize(segment.p_filesz / sizeof(Dynamic));
            if (!readAt(file, segment.p_offset, entries.data(), entries.size() * sizeof(Dynamic))) {
                return false;
            }
        }
    }
    uint64_t stringsAddress = 0, stringsSize = 0;
    for (const Dynamic& entry : entries) {
        if (entry.d_tag == DT_STRTAB) {
            stringsAddress = entry.d_un.d_ptr;
        } else if (entry.d_tag == DT_STRSZ) {
            stringsSize = entry.d_un.d_val;
        }
    }
    // The string table by its address: the file offset of the segment that
    // loads it there.
    std::vector<char> strings;
    for (const ProgramHeader& segment : segments) {
        if (segment.p_type == PT_LOAD && stringsAddress >= segment.p_vaddr &&
            stringsAddress - segment.p_vaddr < segment.p_filesz && stringsSize <= mostTableBytes) {
            strings.resize(stringsSize + 1, '\0');
            if (!readAt(file, segment.p_offset + (stringsAddress - segment.p_vaddr), strings.data(),
                        stringsSize)) {
                return false;
            }
        }
    }
    const auto text = [&strings](uint64_t offset) {
        return offset < strings.size() ? strings.data() + offset : "";
    };
    for (const Dynamic& entry : entries) {
        if (entry.d_tag == DT_NULL) {
            break;
        }
        if (entry.d_tag == DT_NEEDED) {
            object.needed.emplace_back(text(entry.d_un.d_val));
        } else if (entry.d_tag == DT_RPATH) {
            object.hasRpath = true;
            object.rpath = folders(text(entry.d_un.d_val));
        } else if (entry.d_tag == DT_RUNPATH) {
            object.hasRunpath = true;
            object.runpath = folders(text(entry.d_un.d_val));
        }
    }
    return true;
}

}  // namespace

std::string programOf(const char* command) {
    if (strchr(command, '/') != nullptr) {
        return command;
    }
    const char* searched = getenv("PATH");
    const std::string path = searched != nullptr ? searched : "/usr/local/bin:/usr/bin:/bin";
    for (const std::string& directory : folders(path.c_str())) {
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + command;
        if (isProgram(candidate)) {
            return candidate;
        }
    }
    return {};
}

bool readElfObject(const std::string& path, ElfObject& object) {
    object = ElfObject{};
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    unsigned char identity[EI_NIDENT];
    bool read = readAt(file, 0, identity, sizeof identity);
    object.elf = read && memcmp(identity, ELFMAG, SELFMAG) == 0 && identity[EI_DATA] == ELFDATA2LSB;
    object.ownClass = object.elf && identity[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32);
    if (object.ownClass) {
        read = sizeof(void*) == 8 ? readDynamic<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(file, object)
                                  : readDynamic<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(file, object);
    }
    close(file);
    return read;
}

}  // namespace tarvix::replay
