#include "library_search.h"

#include <limits.h>
#include <algorithm>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bytes.h"
#include "dynamic_section.h"

namespace tarvix::needs {

namespace {

constexpr int mostLinks = 40;

// glibc's default directories for each machine (Debian's multiarch ones first).
const std::vector<std::string>& defaultDirectories(Machine machine) {
    static const std::vector<std::string> x86_64{"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu",
                                                 "/lib64", "/usr/lib64", "/lib", "/usr/lib"};
    static const std::vector<std::string> i386{"/lib/i386-linux-gnu", "/usr/lib/i386-linux-gnu",
                                               "/lib32", "/usr/lib32", "/lib", "/usr/lib"};
    return machine == Machine::x86_64 ? x86_64 : i386;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

// Whether the file is an ELF file of the requester's class and machine, as
// the loader skips others on its way.
bool matches(const std::string& path, const LibraryRequest& request) {
    FileBytes bytes;
    std::string problem;
    uint8_t header[20];
    if (!bytes.open(path, problem) || !bytes.read(0, header, sizeof header) ||
        memcmp(header, "\x7f" "ELF", 4) != 0) {
        return false;
    }
    const bool wide = request.format == Format::elf64;
    const uint16_t machine = le16(header + 18);
    return header[4] == (wide ? 2 : 1) && machine == (request.machine == Machine::x86_64 ? 62 : 3);
}

// ldconfig's cache, its "glibc-ld.so.cache1.1" format (glibc's
// elf/cache.c): a header, 24-byte entries whose strings lie in the file.
std::vector<CachedLibrary> readCache(const std::string& path) {
    std::vector<CachedLibrary> libraries;
    FileBytes bytes;
    std::string problem;
    constexpr char magic[] = "glibc-ld.so.cache1.1";
    uint8_t header[48];
    if (!bytes.open(path, problem) || !bytes.read(0, header, sizeof header) ||
        memcmp(header, magic, sizeof magic - 1) != 0) {
        return libraries;
    }
    const uint32_t count = le32(header + 20);
    constexpr uint32_t typeMask = 0xff, libc6 = 0x0003, requiredMask = 0xff00, lib64 = 0x0300;
    forEachEntry(bytes, sizeof header, count, 24, 24, [&](const uint8_t* entry) {
        const uint32_t flags = le32(entry);
        CachedLibrary library;
        if ((flags & typeMask) != libc6 ||
            !readString(bytes, le32(entry + 4), bytes.size(), library.name) ||
            !readString(bytes, le32(entry + 8), bytes.size(), library.path)) {
            return true;
        }
        library.x86_64 = (flags & requiredMask) == lib64;
        if ((flags & requiredMask) == 0 || library.x86_64) {
            libraries.push_back(std::move(library));
        }
        return true;
    });
    return libraries;
}

}  // namespace

std::vector<std::string> splitSearchPath(const char* list) {
    std::vector<std::string> directories;
    if (list == nullptr || *list == '\0') {
        return directories;
    }
    const std::string text = list;
    size_t begin = 0;
    while (begin <= text.size()) {
        const size_t end = std::min(text.find_first_of(":;", begin), text.size());
        directories.push_back(end > begin ? text.substr(begin, end - begin) : ".");
        begin = end + 1;
    }
    return directories;
}

LibrarySettings librarySettings(const std::string& sysroot, const char* libraryPath) {
    LibrarySettings settings;
    settings.sysroot = sysroot;
    if (sysroot.empty()) {
        settings.libraryPath = splitSearchPath(libraryPath);
    }
    std::string cache, problem;
    if (pathInRoot(sysroot, "/etc/ld.so.cache", cache, problem)) {
        settings.cache = readCache(cache);
    }
    return settings;
}

bool pathInRoot(const std::string& root, const std::string& path, std::string& resolved,
                std::string& problem) {
    if (root.empty()) {
        resolved = path;
        return true;
    }
    std::vector<std::string> pending = nonEmptyParts(path, '/');
    std::reverse(pending.begin(), pending.end());
    std::string current;  // inside the root, "" for its top
    int links = 0;
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            current = current.empty() ? current : current.substr(0, current.rfind('/'));
            continue;
        }
        const std::string candidate = current + "/" + part;
        const std::string host = root + candidate;
        struct stat status;
        if (lstat(host.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            if (++links > mostLinks) {
                problem = "a loop of symbolic links at " + path;
                return false;
            }
            char target[PATH_MAX];
            const ssize_t length = readlink(host.c_str(), target, sizeof target - 1);
            if (length < 0) {
                current = candidate;
                continue;
            }
            const std::string linked(target, static_cast<size_t>(length));
            std::vector<std::string> parts = nonEmptyParts(linked, '/');
            pending.insert(pending.end(), parts.rbegin(), parts.rend());
            if (!linked.empty() && linked[0] == '/') {
                current.clear();
            }
            continue;
        }
        current = candidate;
    }
    resolved = root + (current.empty() ? "/" : current);
    return true;
}

std::string findLibrary(const LibrarySettings& settings, const LibraryRequest& request) {
    std::string origin = directoryOf(request.requesterPath);
    if (!settings.sysroot.empty() && origin.rfind(settings.sysroot, 0) == 0) {
        origin = origin.substr(settings.sysroot.size());
    }
    const auto tryPath = [&](std::string path, std::string& found) {
        replaceAll(path, "${ORIGIN}", origin);
        replaceAll(path, "$ORIGIN", origin);
        std::string resolved, problem;
        if (pathInRoot(settings.sysroot, path, resolved, problem) && matches(resolved, request)) {
            found = resolved;
            return true;
        }
        return false;
    };
    std::string found;
    if (request.name.find('/') != std::string::npos) {
        return tryPath(request.name, found) ? found : std::string();
    }
    std::vector<std::string> directories;
    if (request.runpath.empty()) {
        directories.insert(directories.end(), request.rpath.begin(), request.rpath.end());
        directories.insert(directories.end(), request.programRpath.begin(), request.programRpath.end());
    }
    directories.insert(directories.end(), settings.libraryPath.begin(), settings.libraryPath.end());
    directories.insert(directories.end(), request.runpath.begin(), request.runpath.end());
    for (const std::string& directory : directories) {
        if (tryPath(directory + "/" + request.name, found)) {
            return found;
        }
    }
    for (const CachedLibrary& cached : settings.cache) {
        if (cached.name == request.name && cached.x86_64 == (request.machine == Machine::x86_64) &&
            tryPath(cached.path, found)) {
            return found;
        }
    }
    for (const std::string& directory : defaultDirectories(request.machine)) {
        if (tryPath(directory + "/" + request.name, found)) {
            return found;
        }
    }
    return {};
}

ProgramLibraries librariesOf(const LibrarySettings& settings, const std::string& programPath) {
    ProgramLibraries found;
    struct Loaded {
        std::string path;
        DynamicSection dynamic;
    };
    std::vector<Loaded> queue;
    const auto load = [&](const std::string& path, Binary& binary) {
        FileBytes bytes;
        std::string problem;
        if (!bytes.open(path, problem) || !readBinary(bytes, binary, problem) || !binary.elf) {
            return false;
        }
        queue.push_back({path, readDynamicSection(bytes, *binary.elf)});
        return true;
    };
    Binary program;
    if (!load(programPath, program)) {
        return found;
    }
    const std::vector<std::string> programRpath =
        queue[0].dynamic.runpath.empty() ? queue[0].dynamic.rpath : std::vector<std::string>{};
    std::vector<std::string> names, paths{programPath};
    for (size_t next = 0; next < queue.size(); ++next) {
        // Copied: loading appends to the queue.
        const Loaded requester = queue[next];
        for (const std::string& name : requester.dynamic.needed) {
            if (std::find(names.begin(), names.end(), name) != names.end()) {
                continue;
            }
            names.push_back(name);
            LibraryRequest request{name, requester.path, requester.dynamic.rpath,
                                   requester.dynamic.runpath, programRpath, program.format,
                                   program.machine};
            const std::string path = findLibrary(settings, request);
            Binary library;
            if (path.empty()) {
                found.missing.push_back(name);
            } else if (std::find(paths.begin(), paths.end(), path) == paths.end() && load(path, library)) {
                paths.push_back(path);
                found.libraries.push_back({path, requester.path});
            }
        }
    }
    return found;
}

}  // namespace tarvix::needs
