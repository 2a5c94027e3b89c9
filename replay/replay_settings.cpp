#include "replay_settings.h"

namespace tarvix::replay {

bool parseMhz(const char* text, uint64_t& ticksPerSecond) {
    constexpr int mostWholeDigits = 9;
    constexpr int mostDecimals = 6;
    uint64_t microMhz = 0;
    int wholeDigits = 0;
    const char* c = text;
    bool significant = false;  // leading zeros are no digits of the rate
    for (; *c >= '0' && *c <= '9'; ++c) {
        significant = significant || *c != '0';
        if (significant && ++wholeDigits > mostWholeDigits) {
            return false;
        }
        microMhz = microMhz * 10 + static_cast<uint64_t>(*c - '0');
    }
    const bool hasWholePart = c != text;
    int decimals = 0;
    if (*c == '.' && hasWholePart) {
        for (++c; *c >= '0' && *c <= '9'; ++c) {
            if (++decimals > mostDecimals) {
                return false;
            }
            microMhz = microMhz * 10 + static_cast<uint64_t>(*c - '0');
        }
        if (decimals == 0) {
            return false;
        }
    }
    if (*c != '\0' || !hasWholePart) {
        return false;
    }
    for (; decimals < mostDecimals; ++decimals) {
        microMhz *= 10;
    }
    // One MHz is a million ticks a second: the rate in millionths of a MHz
    // is the count of ticks.
    ticksPerSecond = microMhz;
    return ticksPerSecond > 0;
}

}  // namespace tarvix::replay
