#include "recorded_leaves.h"

#include <string.h>

#include <algorithm>

namespace tarvix::detail::testing {

namespace {

uint32_t wordOf(const char* text) {
    uint32_t word = 0;
    memcpy(&word, text, sizeof word);
    return word;
}

}  // namespace

std::unique_ptr<replay::RecordedProcessor> recorded(const char* vendor,
                                                    const std::vector<Answer>& answers) {
    constexpr uint32_t extendedBase = 0x80000000u;
    uint32_t highestStandard = 1;
    uint32_t highestExtended = 0;
    for (const Answer& answer : answers) {
        if (answer.leaf < extendedBase) {
            highestStandard = std::max(highestStandard, answer.leaf);
        } else {
            highestExtended = std::max(highestExtended, answer.leaf);
        }
    }
    auto processor = std::make_unique<replay::RecordedProcessor>();
    for (const Answer& answer : answers) {
        processor->set(answer.leaf, answer.subLeaf,
                       platform::CpuidLeaf{answer.eax, answer.ebx, answer.ecx, answer.edx});
    }
    // Leaf 0 holds the identification as EBX, EDX, ECX.
    processor->add(0, 0,
                   platform::CpuidLeaf{highestStandard, wordOf(vendor), wordOf(vendor + 8),
                                       wordOf(vendor + 4)});
    if (highestExtended != 0) {
        processor->add(extendedBase, 0, platform::CpuidLeaf{highestExtended, 0, 0, 0});
    }
    return processor;
}

}  // namespace tarvix::detail::testing
