#include "host_search_path.h"

#include <elf.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tarvix::replay {

namespace {

bool isProgram(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The file execvp would run, or empty.
std::string programOf(const char* command) {
    if (strchr(command, '/') != nullptr) {
        return command;
    }
    const char* searched = getenv("PATH");
    const std::string path = searched != nullptr ? searched : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string directory = end == start ? "." : path.substr(start, end - start);
        const std::string candidate = directory + "/" + command;
        if (isProgram(candidate)) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool readAt(int file, off_t offset, void* into, size_t size) {
    return pread(file, into, size, offset) == static_cast<ssize_t>(size);
}

// x86 programs are little-endian; the class decides the layouts.
template <typename Header, typename ProgramHeader, typename Dynamic>
bool hasRpathOnly(int file) {
    Header header;
    if (!readAt(file, 0, &header, sizeof header) || header.e_phentsize != sizeof(ProgramHeader)) {
        return false;
    }
    for (unsigned index = 0; index < header.e_phnum; ++index) {
        ProgramHeader segment;
        if (!readAt(file, static_cast<off_t>(header.e_phoff + index * sizeof segment), &segment,
                    sizeof segment)) {
            return false;
        }
        if (segment.p_type != PT_DYNAMIC) {
            continue;
        }
        constexpr size_t mostDynamicBytes = size_t{1} << 20;  // far more than any program's
        if (segment.p_filesz > mostDynamicBytes) {
            return false;
        }
        std::vector<Dynamic> entries(segment.p_filesz / sizeof(Dynamic));
        if (!readAt(file, static_cast<off_t>(segment.p_offset), entries.data(),
                    entries.size() * sizeof(Dynamic))) {
            return false;
        }
        bool rpath = false;
        for (const Dynamic& entry : entries) {
            if (entry.d_tag == DT_NULL) {
                break;
            }
            if (entry.d_tag == DT_RUNPATH) {
                return false;
            }
            rpath = rpath || entry.d_tag == DT_RPATH;
        }
        return rpath;
    }
    return false;
}

}  // namespace

bool searchesItsOwnPathFirst(const char* command) {
    const std::string program = programOf(command);
    const int file = program.empty() ? -1 : open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    unsigned char identity[EI_NIDENT];
    bool found = false;
    if (readAt(file, 0, identity, sizeof identity) && memcmp(identity, ELFMAG, SELFMAG) == 0 &&
        identity[EI_DATA] == ELFDATA2LSB) {
        // A program of the other class cannot load this launcher's replay
        // build in any case.
        if (sizeof(void*) == 8 && identity[EI_CLASS] == ELFCLASS64) {
            found = hasRpathOnly<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(file);
        } else if (sizeof(void*) == 4 && identity[EI_CLASS] == ELFCLASS32) {
            found = hasRpathOnly<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(file);
        }
    }
    close(file);
    return found;
}

}  // namespace tarvix::replay
