// The detail library's first call made by many threads at once while
// others load and free dumps: every thread gets the one whole answer and
// every loaded dump its own. Each test runs in a process of its own, so the
// first call is the first; the ThreadSanitizer build sees every access.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tarvix/detail.h"

namespace {

constexpr int firstCallers = 8;
constexpr int loaders = 4;
constexpr int loadRounds = 20;

// The CPUID bits as one string of 0s and 1s, to compare whole answers.
std::string featuresOf(const tarvix_detail* detail) {
    std::string bits;
    for (int feature = 0; feature < tarvix_feature_count(); ++feature) {
        bits += tarvix_detail_has_cpu(detail, feature) == 1 ? '1' : '0';
    }
    return bits;
}

TEST(DetailFirstCalls, ManyThreadsAtOnceWhileOthersLoadDumps) {
    std::atomic<bool> go{false};
    std::vector<const tarvix_detail*> seen(firstCallers);
    std::vector<std::string> seenFeatures(firstCallers);
    std::vector<std::string> loadedFeatures(loaders);
    std::atomic<int> loadFailures{0};
    std::vector<std::thread> threads;
    for (int slot = 0; slot < firstCallers; ++slot) {
        threads.emplace_back([&, slot] {
            while (!go.load()) {
            }
            seen[slot] = tarvix_detail_this();
            seenFeatures[slot] = featuresOf(seen[slot]);
        });
    }
    for (int slot = 0; slot < loaders; ++slot) {
        threads.emplace_back([&, slot] {
            while (!go.load()) {
            }
            for (int round = 0; round < loadRounds; ++round) {
                tarvix_detail* detail = tarvix_detail_load(TARVIX_DUMP_PATH, nullptr, 0);
                if (detail == nullptr) {
                    ++loadFailures;
                    continue;
                }
                const std::string features = featuresOf(detail);
                if (round > 0 && features != loadedFeatures[slot]) {
                    ++loadFailures;
                }
                loadedFeatures[slot] = features;
                tarvix_detail_free(detail);
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_NE(seen[0], nullptr);
    for (int slot = 0; slot < firstCallers; ++slot) {
        EXPECT_EQ(seen[slot], seen[0]);
        EXPECT_EQ(seenFeatures[slot], featuresOf(tarvix_detail_this()));
    }
    EXPECT_EQ(loadFailures.load(), 0);
    for (const std::string& features : loadedFeatures) {
        EXPECT_EQ(features, loadedFeatures[0]);
    }
}

// The counts of every CPU are read on the first call that asks for them:
// many at once get the one count, and each loaded dump its own.
TEST(DetailFirstCalls, EveryCpuFirstCountedByManyThreadsAtOnce) {
    std::atomic<bool> go{false};
    std::vector<tarvix_topology> seen(firstCallers);
    std::vector<int> kinds(firstCallers);
    std::vector<std::thread> threads;
    for (int slot = 0; slot < firstCallers; ++slot) {
        threads.emplace_back([&, slot] {
            while (!go.load()) {
            }
            tarvix_detail* loaded = slot % 2 == 0 ? nullptr : tarvix_detail_load(TARVIX_DUMP_PATH, nullptr, 0);
            const tarvix_detail* detail = slot % 2 == 0 ? tarvix_detail_this() : loaded;
            seen[slot].size = sizeof seen[slot];
            tarvix_detail_topology(detail, &seen[slot]);
            kinds[slot] = tarvix_detail_core_type_count(detail);
            tarvix_detail_free(loaded);
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int slot = 0; slot < firstCallers; ++slot) {
        const tarvix_topology& first = seen[slot % 2];
        EXPECT_EQ(memcmp(&seen[slot], &first, sizeof first), 0) << slot;
        EXPECT_EQ(kinds[slot], kinds[slot % 2]) << slot;
        EXPECT_GE(seen[slot].cpus_read, 1u) << slot;
    }
}

// The machine around the features (hypervisors, frequencies, the leaves
// read for them) is read on the first call that asks for it, while other
// threads ask for features alone: all see one answer.
TEST(DetailFirstCalls, TheMachineFirstAskedByManyThreadsWhileOthersAskFeatures) {
    std::atomic<bool> go{false};
    struct Seen {
        std::string features;
        int hypervisors = -1, leaves = -1;
        tarvix_frequencies frequencies{};
    };
    std::vector<Seen> seen(firstCallers);
    std::vector<std::thread> threads;
    for (int slot = 0; slot < firstCallers; ++slot) {
        threads.emplace_back([&, slot] {
            while (!go.load()) {
            }
            const tarvix_detail* here = tarvix_detail_this();
            Seen& mine = seen[slot];
            mine.features = featuresOf(here);
            if (slot % 2 == 1) {
                mine.hypervisors = tarvix_detail_hypervisor_count(here);
                mine.leaves = tarvix_detail_leaf_count(here);
                mine.frequencies.size = sizeof mine.frequencies;
                tarvix_detail_frequencies(here, &mine.frequencies);
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int slot = 0; slot < firstCallers; ++slot) {
        const Seen& first = seen[slot % 2];
        EXPECT_EQ(seen[slot].features, seen[0].features) << slot;
        EXPECT_EQ(seen[slot].hypervisors, first.hypervisors) << slot;
        EXPECT_EQ(seen[slot].leaves, first.leaves) << slot;
        EXPECT_EQ(memcmp(&seen[slot].frequencies, &first.frequencies, sizeof first.frequencies), 0) << slot;
    }
    EXPECT_GE(seen[1].leaves, 4);
}

TEST(DetailFirstCalls, FeatureNamesFirstLookedUpByManyThreads) {
    std::atomic<bool> go{false};
    std::vector<int> found(firstCallers);
    std::vector<std::thread> threads;
    for (int slot = 0; slot < firstCallers; ++slot) {
        threads.emplace_back([&, slot] {
            while (!go.load()) {
            }
            found[slot] = tarvix_feature_from_name("avx2");
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int number : found) {
        EXPECT_EQ(number, found[0]);
        EXPECT_STREQ(tarvix_feature_name(number), "avx2");
    }
}

}  // namespace
