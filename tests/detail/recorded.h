// Small recorded processors for the detail decoder's tests.
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "recorded_processor.h"

namespace tarvix::detail::testing {

struct Answer {
    uint32_t leaf;
    uint32_t subLeaf;
    platform::CpuidLeaf registers;
};

// The twelve bytes of a text as three register words, in order.
inline void wordsOf(const char* text, uint32_t& first, uint32_t& second, uint32_t& third) {
    char bytes[12] = {};
    memcpy(bytes, text, strnlen(text, sizeof bytes));
    memcpy(&first, bytes, 4);
    memcpy(&second, bytes + 4, 4);
    memcpy(&third, bytes + 8, 4);
}

// Leaf 0 naming the vendor and the highest standard leaf.
inline Answer vendorLeaf(const char* vendor, uint32_t highestLeaf) {
    Answer leaf0{0, 0, {highestLeaf, 0, 0, 0}};
    wordsOf(vendor, leaf0.registers.ebx, leaf0.registers.edx, leaf0.registers.ecx);
    return leaf0;
}

inline replay::RecordedProcessor recordedWith(std::initializer_list<Answer> answers) {
    replay::RecordedProcessor processor;
    for (const Answer& answer : answers) {
        processor.set(answer.leaf, answer.subLeaf, answer.registers);
    }
    return processor;
}

// The answers with the leaf 0 of the vendor and the highest standard leaf
// given (at least 1), and 0x80000000 with the highest extended one when any
// is given; an answer for either of those replaces the made-up one.
inline replay::RecordedProcessor recordedAs(const char* vendor, const std::vector<Answer>& answers) {
    constexpr uint32_t extendedBase = 0x80000000u;
    uint32_t highestStandard = 1;
    uint32_t highestExtended = 0;
    replay::RecordedProcessor processor;
    for (const Answer& answer : answers) {
        uint32_t& highest = answer.leaf < extendedBase ? highestStandard : highestExtended;
        highest = std::max(highest, answer.leaf);
        processor.set(answer.leaf, answer.subLeaf, answer.registers);
    }
    const Answer leaf0 = vendorLeaf(vendor, highestStandard);
    processor.add(leaf0.leaf, leaf0.subLeaf, leaf0.registers);
    if (highestExtended != 0) {
        processor.add(extendedBase, 0, {highestExtended, 0, 0, 0});
    }
    return processor;
}

}  // namespace tarvix::detail::testing
