#include "file_tree.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

namespace tarvix::needs {

bool looksLikeBinary(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    unsigned char magic[4] = {};
    const size_t read = fread(magic, 1, sizeof magic, file);
    fclose(file);
    return (read == 4 && memcmp(magic, "\x7f" "ELF", 4) == 0) || (read >= 2 && magic[0] == 'M' && magic[1] == 'Z');
}

namespace {

using Identity = std::pair<dev_t, ino_t>;

struct Walk {
    TreeFiles found;
    std::set<Identity> seenFiles, seenDirectories;
    std::vector<Identity> ancestors;

    void directory(const std::string& path) {
        DIR* listing = opendir(path.c_str());
        if (listing == nullptr) {
            found.problems.push_back(path + ": cannot list it: " + strerror(errno));
            return;
        }
        std::vector<std::string> names;
        while (const dirent* entry = readdir(listing)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
                names.push_back(entry->d_name);
            }
        }
        closedir(listing);
        std::sort(names.begin(), names.end());
        // What is there itself first, then the links: a file is named by
        // its own path where a link in the same directory reaches it too.
        for (const bool links : {false, true}) {
            for (const std::string& name : names) {
                const std::string child = path + (path.back() == '/' ? "" : "/") + name;
                struct stat link;
                if (lstat(child.c_str(), &link) == 0 && S_ISLNK(link.st_mode) == links) {
                    entry(child);
                }
            }
        }
    }

    void entry(const std::string& path) {
        struct stat status, link;
        if (lstat(path.c_str(), &link) != 0) {
            return;
        }
        if (stat(path.c_str(), &status) != 0) {
            if (S_ISLNK(link.st_mode)) {
                found.problems.push_back(path + (errno == ELOOP ? ": a loop of symbolic links"
                                                                : ": a symbolic link to nothing"));
            }
            return;
        }
        const Identity identity{status.st_dev, status.st_ino};
        if (S_ISDIR(status.st_mode)) {
            if (std::find(ancestors.begin(), ancestors.end(), identity) != ancestors.end()) {
                found.problems.push_back(path + ": a symbolic link that loops back to " +
                                         "a directory above it, not followed");
                return;
            }
            if (!seenDirectories.insert(identity).second) {
                return;
            }
            ancestors.push_back(identity);
            directory(path);
            ancestors.pop_back();
            return;
        }
        if (S_ISREG(status.st_mode) && access(path.c_str(), R_OK) != 0) {
            found.problems.push_back(path + ": cannot read it: " + strerror(errno));
            return;
        }
        if (S_ISREG(status.st_mode) && looksLikeBinary(path) && seenFiles.insert(identity).second) {
            found.files.push_back(path);
        }
    }
};

}  // namespace

TreeFiles filesUnder(const std::string& directory) {
    Walk walk;
    walk.entry(directory);
    return walk.found;
}

}  // namespace tarvix::needs
