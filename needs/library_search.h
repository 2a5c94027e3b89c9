// Where the dynamic loader finds a library that a program or library names
// in DT_NEEDED, in glibc ld.so's order (ld.so(8)): a name with a slash as
// it is; else DT_RPATH (of the object and the program, when the object has
// no DT_RUNPATH), LD_LIBRARY_PATH, DT_RUNPATH, /etc/ld.so.cache, then the
// default directories. $ORIGIN (and ${ORIGIN}) is the directory of the
// object that names the library. With a system root, every absolute path
// (and absolute symbolic links met on the way) is taken inside it, and the
// root's own /etc/ld.so.cache is read.
#pragma once

#include <string>
#include <vector>

#include "binary.h"

namespace tarvix::needs {

// One library of /etc/ld.so.cache: its name, path, and the kind of ELF
// file it is (ldconfig's flags: FLAG_ELF_LIBC6 with FLAG_X8664_LIB64 or not).
struct CachedLibrary {
    std::string name, path;
    bool x86_64 = false;
};

struct LibrarySettings {
    std::string sysroot;                   // empty: this system
    std::vector<std::string> libraryPath;  // LD_LIBRARY_PATH's directories
    std::vector<CachedLibrary> cache;
};

// The settings for a system root (empty for this system), its ld.so.cache
// read; the library path is used only for this system, as a system root's
// programs do not run here.
LibrarySettings librarySettings(const std::string& sysroot, const char* libraryPath);

struct LibraryRequest {
    std::string name;
    std::string requesterPath;                    // of the object that names it
    std::vector<std::string> rpath, runpath;      // the requester's
    std::vector<std::string> programRpath;        // the program's, without its DT_RUNPATH
    Format format = Format::elf64;                // the library must match these
    Machine machine = Machine::x86_64;
};

// The path to read it from (inside the system root), or empty when it is
// nowhere the loader would look.
std::string findLibrary(const LibrarySettings& settings, const LibraryRequest& request);

struct LoadedLibrary {
    std::string path;      // where it was found
    std::string loadedBy;  // the path of the first object that needs it
};

struct ProgramLibraries {
    std::vector<LoadedLibrary> libraries;  // in the loader's breadth-first order
    std::vector<std::string> missing;      // names found nowhere, each once
};

// Every library a program or library loads, directly or through others.
ProgramLibraries librariesOf(const LibrarySettings& settings, const std::string& programPath);

// An absolute or relative path as seen inside the system root, symbolic
// links followed there, each of them at most once in a row of 40 (as the
// kernel allows); false, with the reason, for a loop.
bool pathInRoot(const std::string& root, const std::string& path, std::string& resolved,
                std::string& problem);

// The directories of a colon-separated list such as LD_LIBRARY_PATH; an
// empty entry is the current directory, as for the loader.
std::vector<std::string> splitSearchPath(const char* list);

}  // namespace tarvix::needs
