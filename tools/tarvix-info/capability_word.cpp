#include "capability_word.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "capability_names.h"

namespace tarvix::info {

namespace {

constexpr uint32_t extendedRange = 0x80000000u;

}  // namespace

std::optional<std::string> capabilityWord(const char* name) {
    for (const FeatureWord& word : featureWords) {
        for (const FlagName* row = word.names; row->bit >= 0; ++row) {
            if (strcmp(row->name, name) != 0) {
                continue;
            }
            if (word.registerName == nullptr) {
                return std::nullopt;
            }
            char leaf[16];
            snprintf(leaf, sizeof leaf, word.leaf >= extendedRange ? "0x%x" : "%u",
                     static_cast<unsigned>(word.leaf));
            std::string text = std::string(leaf) + ".";
            for (const char* c = word.registerName; *c != '\0'; ++c) {
                text += static_cast<char>(tolower(static_cast<unsigned char>(*c)));
            }
            return text;
        }
    }
    return std::nullopt;
}

}  // namespace tarvix::info
