// Hosts that call the library from several threads at once, as the replay
// build plays a processor: every pattern ends with a whole list, each copy
// getCap hands out is an entry as it was or none, and nothing is freed twice
// or left behind. The replay build's probes return at once, so many rounds of
// each pattern run in a moment; the sanitizer builds see every access.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tarvix.h"

namespace {

constexpr int rounds = 1000;

struct ReplayBuild {
    void (*probe)();
    ProcCap (*cap)(int32_t);
    void (*shutdown)();
    void (*destroy)();
    ProcCap** head;
    int32_t* count;
};

template <typename T>
T symbol(void* handle, const char* name) {
    void* const address = dlsym(handle, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<T>(address);
}

// Loaded once for the whole program, as a host loads it.
const ReplayBuild& replayBuild() {
    static const ReplayBuild library = [] {
        setenv("TARVIX_DUMP", TARVIX_DUMP_PATH, 1);
        unsetenv("TARVIX_MHZ");
        void* const handle = dlopen(TARVIX_REPLAY_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        return ReplayBuild{symbol<void (*)()>(handle, "getCPUInfo"),
                           symbol<ProcCap (*)(int32_t)>(handle, "getCap"),
                           symbol<void (*)()>(handle, "lib_shutdown"),
                           symbol<void (*)()>(handle, "destroy_caps"),
                           symbol<ProcCap**>(handle, "ProcCaps"),
                           symbol<int32_t*>(handle, "numCaps")};
    }();
    return library;
}

// Runs both on threads of their own, let go at the same moment so that they
// overlap from the first call.
void runTogether(const std::function<void()>& first, const std::function<void()>& second) {
    std::atomic<bool> go{false};
    auto waitThen = [&go](const std::function<void()>& work) {
        return std::thread([&go, &work] {
            while (!go) {
                std::this_thread::yield();
            }
            work();
        });
    };
    std::thread one = waitThen(first);
    std::thread two = waitThen(second);
    go = true;
    one.join();
    two.join();
}

// The names one probe lists, the list released again.
std::vector<std::string> oneRun() {
    const ReplayBuild& library = replayBuild();
    library.shutdown();
    library.probe();
    std::vector<std::string> names;
    for (const ProcCap* entry = *library.head; entry != nullptr; entry = entry->next) {
        names.emplace_back(entry->name);
    }
    library.shutdown();
    return names;
}

// With every thread joined: the list holds whole runs of the probe's
// entries, numbered from 0, as many as numCaps says.
void expectWholeRuns(const std::vector<std::string>& run, int32_t runs) {
    const ReplayBuild& library = replayBuild();
    ASSERT_FALSE(run.empty());
    int32_t index = 0;
    for (const ProcCap* entry = *library.head; entry != nullptr; entry = entry->next, ++index) {
        ASSERT_EQ(entry->index, index);
        ASSERT_EQ(entry->name, run[static_cast<size_t>(index) % run.size()]) << index;
    }
    EXPECT_EQ(index, *library.count);
    if (runs >= 0) {
        EXPECT_EQ(*library.count, runs * static_cast<int32_t>(run.size()));
    } else {
        EXPECT_EQ(*library.count % static_cast<int32_t>(run.size()), 0);
    }
}

TEST(ConcurrentCallers, TwoThreadsProbingAtOnceEachAppendWholeRuns) {
    const std::vector<std::string> run = oneRun();
    const ReplayBuild& library = replayBuild();
    auto probeRounds = [&] {
        for (int round = 0; round < rounds; ++round) {
            library.probe();
        }
    };
    runTogether(probeRounds, probeRounds);
    expectWholeRuns(run, 2 * rounds);
    library.shutdown();
}

TEST(ConcurrentCallers, ReleasingWhileAnotherThreadProbesLeavesWholeRuns) {
    const std::vector<std::string> run = oneRun();
    const ReplayBuild& library = replayBuild();
    runTogether(
        [&] {
            for (int round = 0; round < rounds; ++round) {
                library.probe();
            }
        },
        [&] {
            for (int round = 0; round < rounds; ++round) {
                (round % 2 == 0 ? library.shutdown : library.destroy)();
            }
        });
    expectWholeRuns(run, -1);
    library.shutdown();
}

TEST(ConcurrentCallers, GetCapWhileAnotherThreadProbesAndReleasesCopiesAnEntryOrNone) {
    const std::vector<std::string> run = oneRun();
    const ReplayBuild& library = replayBuild();
    std::atomic<bool> done{false};
    size_t copies = 0;
    size_t wrong = 0;
    runTogether(
        [&] {
            for (int round = 0; round < rounds; ++round) {
                library.probe();
                library.shutdown();
            }
            done = true;
        },
        [&] {
            while (!done) {
                for (int32_t index = 0; index < static_cast<int32_t>(run.size()); ++index) {
                    const ProcCap copy = library.cap(index);
                    ++copies;
                    const bool none = copy.index == -1 && copy.bit == -1 &&
                                      copy.name == nullptr && copy.next == nullptr;
                    const bool entry =
                        copy.index == index && copy.name != nullptr &&
                        strcmp(copy.name, run[static_cast<size_t>(index)].c_str()) == 0;
                    wrong += none || entry ? 0 : 1;
                }
            }
        });
    EXPECT_EQ(wrong, 0u) << "of " << copies << " copies";
    expectWholeRuns(run, 0);
}

}  // namespace
