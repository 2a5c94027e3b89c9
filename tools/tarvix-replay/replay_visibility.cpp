#include "replay_visibility.h"

#include <glob.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "elf_program.h"

namespace tarvix::replay {

namespace {

constexpr const char* libraryName = "libtarvix.so";

// Programs that load libtarvix by name at run time (interpreters: ctypes)
// or run other programs that may: a warning about them would be wrong.
constexpr const char* knownLoaders[] = {
    "python", "pypy", "perl", "ruby", "node", "sh", "bash", "dash", "zsh", "ksh", "fish",
    "env", "make", "ctest", "valgrind", "gdb", "strace", "ltrace", "timeout", "nice", "nohup",
    "xargs", "time", "taskset", "setarch", "sudo", "qemu-",
};

bool isKnownLoader(const std::string& program) {
    const std::string name = program.substr(program.rfind('/') + 1);
    for (const char* loader : knownLoaders) {
        const size_t length = strlen(loader);
        // "python3.11", "qemu-x86_64": a family shares its start.
        const bool family = loader[length - 1] == '-' || strcmp(loader, "python") == 0 ||
                            strcmp(loader, "pypy") == 0;
        if (family ? name.compare(0, length, loader) == 0 : name == loader) {
            return true;
        }
    }
    return false;
}

// Whether the file names the library: a host that loads it with dlopen.
bool namesTheLibrary(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    const size_t nameLength = strlen(libraryName);
    std::vector<char> buffer(1 << 16);
    size_t kept = 0;
    bool found = false;
    for (size_t got; !found && (got = fread(buffer.data() + kept, 1, buffer.size() - kept, file)) > 0;) {
        const size_t filled = kept + got;
        found = memmem(buffer.data(), filled, libraryName, nameLength) != nullptr;
        // The end of this block may hold the start of the name.
        kept = filled < nameLength ? filled : nameLength - 1;
        memmove(buffer.data(), buffer.data() + filled - kept, kept);
    }
    fclose(file);
    return found;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// ld.so.conf's folders, its include lines followed.
void configuredFolders(const std::string& path, std::vector<std::string>& found, int depth) {
    FILE* file = depth < 8 ? fopen(path.c_str(), "r") : nullptr;
    if (file == nullptr) {
        return;
    }
    char line[4096];
    while (fgets(line, sizeof line, file) != nullptr) {
        line[strcspn(line, "#\r\n")] = '\0';
        std::string word = line + strspn(line, " \t");
        word.erase(word.find_last_not_of(" \t") + 1);
        if (word.compare(0, 8, "include ") == 0 || word.compare(0, 8, "include\t") == 0) {
            std::string pattern = word.substr(word.find_first_not_of(" \t", 8));
            if (!pattern.empty() && pattern[0] != '/') {
                pattern = folderOf(path) + "/" + pattern;
            }
            glob_t matches;
            if (glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
                for (size_t i = 0; i < matches.gl_pathc; ++i) {
                    configuredFolders(matches.gl_pathv[i], found, depth + 1);
                }
            }
            globfree(&matches);
        } else if (!word.empty() && word[0] == '/') {
            found.push_back(word);
        }
    }
    fclose(file);
}

// The folders the loader searches after an object's own: LD_LIBRARY_PATH,
// then ld.so.conf's and the defaults (glibc's ld.so(8)).
std::vector<std::string> systemFolders() {
    std::vector<std::string> found;
    if (const char* path = getenv("LD_LIBRARY_PATH")) {
        for (const char* start = path; *start != '\0';) {
            const size_t length = strcspn(start, ":;");
            found.emplace_back(start, length);
            start += length + (start[length] != '\0' ? 1 : 0);
        }
    }
    configuredFolders("/etc/ld.so.conf", found, 0);
    for (const char* folder : {"/lib", "/usr/lib", "/lib64", "/usr/lib64"}) {
        found.emplace_back(folder);
    }
    return found;
}

std::string withOrigin(std::string folder, const std::string& origin) {
    for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
        for (size_t at; (at = folder.find(token)) != std::string::npos;) {
            folder.replace(at, strlen(token), origin);
        }
    }
    return folder;
}

struct Loaded {
    std::string path;
    ElfObject object;
};

// The file a needed name is, searched as the loader does: the RPATHs of
// the objects that led here (none past a RUNPATH), the system's folders,
// the object's own RUNPATH in between. Empty when it is nowhere.
std::string findLibrary(const std::string& name, const std::vector<std::string>& rpaths,
                        const Loaded& by, const std::vector<std::string>& system) {
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), R_OK) == 0 ? name : std::string();
    }
    std::vector<std::string> searched;
    if (!by.object.hasRunpath) {
        searched = rpaths;
    }
    const size_t firstSystem = searched.size();
    searched.insert(searched.end(), system.begin(), system.end());
    for (const std::string& folder : by.object.runpath) {
        // RUNPATH comes after LD_LIBRARY_PATH, before ld.so.conf.
        searched.insert(searched.begin() + static_cast<long>(firstSystem), withOrigin(folder, folderOf(by.path)));
    }
    for (const std::string& folder : searched) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), R_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

}  // namespace

std::string whyUnseen(const char* command) {
    const std::string program = programOf(command);
    Loaded start{program, {}};
    if (program.empty() || isKnownLoader(program) || !readElfObject(program, start.object) ||
        !start.object.elf) {
        return {};
    }
    if (!start.object.ownClass) {
        return sizeof(void*) == 8 ? "it is a 32-bit program and the replay build 64-bit"
                                  : "it is a 64-bit program and the replay build 32-bit";
    }
    if (!start.object.interpreter) {
        return "it is statically linked";
    }
    // Every library it needs, and theirs in turn.
    const std::vector<std::string> system = systemFolders();
    std::vector<std::pair<Loaded, std::vector<std::string>>> pending;
    std::vector<std::string> rpaths;
    for (const std::string& folder : start.object.rpath) {
        rpaths.push_back(withOrigin(folder, folderOf(program)));
    }
    pending.push_back({start, rpaths});
    std::set<std::string> seen{program};
    constexpr size_t mostLibraries = 512;
    while (!pending.empty()) {
        const auto [loaded, inherited] = pending.back();
        pending.pop_back();
        if (namesTheLibrary(loaded.path)) {
            return {};
        }
        for (const std::string& name : loaded.object.needed) {
            if (name.compare(0, strlen(libraryName), libraryName) == 0) {
                return {};
            }
            const std::string path = findLibrary(name, inherited, loaded, system);
            Loaded next{path, {}};
            if (path.empty() || seen.size() >= mostLibraries || !readElfObject(path, next.object)) {
                return {};  // the loader will say what it misses; this cannot tell
            }
            if (seen.insert(path).second) {
                // A RUNPATH ends the RPATHs for what the object needs.
                std::vector<std::string> passed;
                if (!next.object.hasRunpath) {
                    passed = inherited;
                    for (const std::string& folder : next.object.rpath) {
                        passed.push_back(withOrigin(folder, folderOf(path)));
                    }
                }
                pending.push_back({next, passed});
            }
        }
    }
    return "it loads no libtarvix.so.1";
}

}  // namespace tarvix::replay
