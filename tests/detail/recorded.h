// Small recorded processors for the detail decoder's tests.
#pragma once

#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <string>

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

}  // namespace tarvix::detail::testing
