// tarvix-info's atomic writer: a file holds its old content or all of the
// new one, whatever fails on the way, and failures carry the system's reason.
#include "atomic_file.h"

#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tarvix::info {
namespace {

namespace fs = std::filesystem;

// A fresh, empty directory of its own, removed with everything in it.
struct ScratchDirectory {
    fs::path path;
    ScratchDirectory() {
        static int made = 0;
        path = fs::temp_directory_path() /
               ("tarvix-atomic-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" + std::to_string(made++));
        fs::create_directories(path);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
            found.push_back(entry.path().filename().string());
        }
        return found;
    }
};

std::string contentOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// A dump's worth of lines, as --save writes them.
std::string leafLines(int count) {
    std::string lines;
    for (int leaf = 0; leaf < count; ++leaf) {
        char line[64];
        snprintf(line, sizeof line, "CPUID %08X: 00000001-756E6547-6C65746E-49656E69\n", leaf);
        lines += line;
    }
    return lines;
}

const std::string oldDump = leafLines(20);
const std::string newDump = leafLines(2000);  // about 100 KiB

TEST(AtomicFile, WritesANewFileAndReplacesAnOldOneWhole) {
    const ScratchDirectory scratch;
    const fs::path target = scratch.path / "dump.txt";
    std::string reason;
    ASSERT_TRUE(writeFileAtomically(target.string(), oldDump, reason)) << reason;
    EXPECT_EQ(contentOf(target), oldDump);
    ASSERT_TRUE(writeFileAtomically(target.string(), newDump, reason)) << reason;
    EXPECT_EQ(contentOf(target), newDump);
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"dump.txt"});
}

#if !defined(_WIN32)
void put(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(AtomicFile, KeepsTheReplacedFilesPermissionsAndSymbolicLinks) {
    const ScratchDirectory scratch;
    const fs::path target = scratch.path / "dump.txt";
    const fs::path link = scratch.path / "latest.txt";
    put(target, oldDump);
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    fs::create_symlink("dump.txt", link);
    std::string reason;
    ASSERT_TRUE(writeFileAtomically(link.string(), newDump, reason)) << reason;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contentOf(target), newDump);
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
}

TEST(AtomicFile, WritesADeviceDirectlyAndSaysWhyItFailed) {
    std::string reason;
    EXPECT_FALSE(writeFileAtomically("/dev/full", newDump, reason));
    EXPECT_EQ(reason, strerror(ENOSPC));
    EXPECT_TRUE(writeFileAtomically("/dev/null", newDump, reason)) << reason;
}

// A write cut short part of the way (here by the file size limit, which any
// user may lower) leaves the old file byte for byte and no temporary file.
TEST(AtomicFile, AFailedWriteLeavesTheOldFileAsItWas) {
    const ScratchDirectory scratch;
    const fs::path target = scratch.path / "dump.txt";
    put(target, oldDump);
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 8192;
    void (*const handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string reason;
    const bool written = writeFileAtomically(target.string(), newDump, reason);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, handler);
    EXPECT_FALSE(written);
    EXPECT_EQ(reason, strerror(EFBIG));
    EXPECT_EQ(contentOf(target), oldDump);
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"dump.txt"});
}

bool writeProcFile(const char* name, const std::string& text) {
    std::ofstream file(std::string("/proc/self/") + name);
    return static_cast<bool>(file << text << std::flush);
}

// Root may mount in a namespace of its own; another user in a user namespace
// of its own too, where its files keep their owner.
bool enterOwnMountNamespace() {
    if (geteuid() == 0) {
        return unshare(CLONE_NEWNS) == 0;
    }
    const std::string uid = std::to_string(geteuid());
    const std::string gid = std::to_string(getegid());
    return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeProcFile("setgroups", "deny") &&
           writeProcFile("uid_map", uid + " " + uid + " 1") &&
           writeProcFile("gid_map", gid + " " + gid + " 1");
}

// In a child of its own, with a mount namespace of its own, an 8 KiB tmpfs
// holding a dump; what the child saw comes back as text. The mount goes
// with the child.
std::string saveOverAFullFilesystem(const ScratchDirectory& scratch) {
    int report[2];
    if (pipe(report) != 0) {
        return "pipe failed";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        auto say = [&](const std::string& text) {
            (void)!write(report[1], text.data(), text.size());
            _exit(0);
        };
        if (!enterOwnMountNamespace() ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tarvix-test", scratch.path.c_str(), "tmpfs", 0, "size=8k") != 0) {
            say(std::string("skip: cannot mount a tmpfs here: ") + strerror(errno));
        }
        const fs::path target = scratch.path / "dump.txt";
        put(target, oldDump);
        std::string reason;
        const bool written = writeFileAtomically(target.string(), newDump, reason);
        std::string leftovers;
        for (const std::string& name : scratch.names()) {
            leftovers += " " + name;
        }
        say(std::string(written ? "written" : "refused") + ": " + reason + "; old dump " +
            (contentOf(target) == oldDump ? "intact" : "damaged") + "; files" + leftovers);
    }
    close(report[1]);
    std::string seen;
    char buffer[512];
    for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<size_t>(got));
    }
    close(report[0]);
    waitpid(child, nullptr, 0);
    return seen;
}

TEST(AtomicFile, AFullFilesystemKeepsTheOldDumpAndNamesTheReason) {
    const ScratchDirectory scratch;
    const std::string seen = saveOverAFullFilesystem(scratch);
    if (seen.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << seen;
    }
    EXPECT_EQ(seen, std::string("refused: ") + strerror(ENOSPC) +
                        "; old dump intact; files dump.txt");
}
#endif

}  // namespace
}  // namespace tarvix::info
