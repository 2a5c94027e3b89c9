// Where the loader's search finds a library: DT_RPATH before
// LD_LIBRARY_PATH before DT_RUNPATH, DT_RPATH ignored beside DT_RUNPATH,
// $ORIGIN, files of another kind skipped, this system's ld.so.cache read,
// and a system root's links taken inside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "library_search.h"

namespace tarvix::needs {
namespace {

namespace fs = std::filesystem;

// This test program's kind of ELF file, and the other one.
constexpr bool wide = sizeof(void*) == 8;
constexpr Format ownFormat = wide ? Format::elf64 : Format::elf32;
constexpr Machine ownMachine = wide ? Machine::x86_64 : Machine::i386;

// A folder with rpath/, path/ and runpath/, each holding libfound.so (a copy
// of this test program), and text/ holding a text file of that name.
struct Folders {
    std::string root = fs::temp_directory_path() / ("tarvix-search-" + std::to_string(getpid()));
    Folders() {
        for (const char* name : {"rpath", "path", "runpath", "text"}) {
            fs::create_directories(root + "/" + name);
            if (std::string(name) == "text") {
                fclose(fopen((root + "/text/libfound.so").c_str(), "w"));
            } else {
                fs::copy_file("/proc/self/exe", root + "/" + name + "/libfound.so");
            }
        }
    }
    ~Folders() { fs::remove_all(root); }
};

TEST(NeedsLibrarySearch, TheLoadersOrder) {
    const Folders folders;
    const std::string& root = folders.root;
    LibrarySettings settings;
    settings.libraryPath = {root + "/text", root + "/path"};
    struct Case {
        const char* what;
        std::vector<std::string> rpath, runpath;
        std::string found;
    };
    const Case cases[] = {
        {"DT_RPATH first", {root + "/rpath"}, {}, root + "/rpath/libfound.so"},
        {"then LD_LIBRARY_PATH, past a file that is no ELF", {root + "/text"}, {}, root + "/path/libfound.so"},
        {"DT_RUNPATH after it", {}, {root + "/runpath"}, root + "/path/libfound.so"},
        {"DT_RPATH ignored beside DT_RUNPATH", {root + "/rpath"}, {"$ORIGIN/runpath"}, root + "/path/libfound.so"},
    };
    for (const Case& c : cases) {
        LibraryRequest request{"libfound.so", root + "/program", c.rpath, c.runpath, {}, ownFormat,
                               ownMachine};
        EXPECT_EQ(findLibrary(settings, request), c.found) << c.what;
    }
    // $ORIGIN is the requester's folder; a requester of the other kind
    // skips these files.
    settings.libraryPath.clear();
    LibraryRequest request{"libfound.so", root + "/program", {}, {"${ORIGIN}/runpath"}, {}, ownFormat,
                           ownMachine};
    EXPECT_EQ(findLibrary(settings, request), root + "/runpath/libfound.so");
    request.format = wide ? Format::elf32 : Format::elf64;
    request.machine = wide ? Machine::i386 : Machine::x86_64;
    EXPECT_EQ(findLibrary(settings, request), "");
}

TEST(NeedsLibrarySearch, ThisSystemsCacheNamesItsCLibrary) {
    const LibrarySettings settings = librarySettings("", nullptr);
    bool found = false;
    for (const CachedLibrary& library : settings.cache) {
        found = found || (library.name == "libc.so.6" && library.x86_64 && fs::exists(library.path));
    }
    EXPECT_TRUE(found) << settings.cache.size() << " libraries in /etc/ld.so.cache";
}

TEST(NeedsLibrarySearch, LinksInsideARootStayThere) {
    const Folders folders;
    const std::string& root = folders.root;
    fs::create_symlink("/rpath", root + "/absolute");
    fs::create_symlink("loop", root + "/loop");
    std::string resolved, problem;
    ASSERT_TRUE(pathInRoot(root, "/absolute/libfound.so", resolved, problem)) << problem;
    EXPECT_EQ(resolved, root + "/rpath/libfound.so");
    ASSERT_TRUE(pathInRoot(root, "/text/../../path/./libfound.so", resolved, problem)) << problem;
    EXPECT_EQ(resolved, root + "/path/libfound.so");
    EXPECT_FALSE(pathInRoot(root, "/loop/libfound.so", resolved, problem));
    EXPECT_NE(problem.find("a loop of symbolic links"), std::string::npos) << problem;
}

}  // namespace
}  // namespace tarvix::needs
