// Small recorded processors for the detail decoder's tests.
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "detail.h"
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

// The files of a folder of recorded processors, by name.
inline std::vector<std::string> filesIn(const char* directory) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The "expect WHAT REST" lines of a recorded processor's file, in order:
// WHAT and REST each.
inline std::vector<std::pair<std::string, std::string>> expectLines(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string keyword;
        std::string what;
        std::string rest;
        words >> keyword >> what;
        std::getline(words >> std::ws, rest);
        if (keyword == "expect") {
            lines.emplace_back(what, rest);
        }
    }
    return lines;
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

// The decoders as decodeDetail calls them, with the processor's own vendor
// and signature.
inline Caches cachesOf(const replay::RecordedProcessor& processor) {
    return decodeCaches(processor, vendorOf(processor), signatureOf(processor));
}
inline Topology topologyOf(const replay::RecordedProcessor& processor) {
    return decodeTopology(processor, vendorOf(processor), signatureOf(processor));
}
inline const char* microarchitectureOf(const replay::RecordedProcessor& processor) {
    return decodeMicroarchitecture(processor, vendorOf(processor), signatureOf(processor));
}

// The names of a set's features, in the catalogue's order.
inline std::vector<std::string> namesOf(const features::FeatureSet& set) {
    std::vector<std::string> names;
    for (const features::Feature feature : set) {
        names.emplace_back(features::nameOf(feature));
    }
    return names;
}

// The names of the processor's features as --detail lists them.
inline std::vector<std::string> featureNamesOf(const replay::RecordedProcessor& processor) {
    const Vendor vendor = vendorOf(processor);
    std::vector<std::string> names;
    forEachListed(decodeFeatures(processor, vendor), vendor, [&names](features::Feature feature) {
        names.emplace_back(features::nameOf(feature));
    });
    return names;
}

}  // namespace tarvix::detail::testing
