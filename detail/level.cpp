#include "level.h"

#include <algorithm>

#include "register_states.h"

namespace tarvix::detail {

namespace {

struct LevelRow {
    Level level;
    const char* name;
    // The x86-64 psABI's list for the level, in the kernel's names: LZCNT is
    // "abm", SSE3 "pni", LAHF/SAHF in long mode "lahf_lm".
    std::vector<const char*> adds;
};

const std::vector<LevelRow>& levels() {
    static const std::vector<LevelRow> rows = {
        // SYSCALL is not listed: Intel reports it only to 64-bit code, and
        // long mode implies it.
        {Level::baseline, "x86-64", {"lm", "cmov", "cx8", "fpu", "fxsr", "mmx", "sse", "sse2"}},
        {Level::v2, "x86-64-v2", {"cx16", "lahf_lm", "popcnt", "pni", "sse4_1", "sse4_2", "ssse3"}},
        {Level::v3,
         "x86-64-v3",
         {"avx", "avx2", "bmi1", "bmi2", "f16c", "fma", "abm", "movbe", "osxsave"}},
        {Level::v4, "x86-64-v4", {"avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl"}},
    };
    return rows;
}

// What the operating system must enable for a level's registers; only
// checked where XCR0 is known.
uint64_t statesFor(Level level) {
    switch (level) {
        case Level::v3:
            return sseState | avxState;
        case Level::v4:
            return sseState | avxState | avx512States;
        default:
            return 0;
    }
}

}  // namespace

const char* levelName(Level level) {
    for (const LevelRow& row : levels()) {
        if (row.level == level) {
            return row.name;
        }
    }
    return nullptr;
}

const std::vector<const char*>& levelRequirements(Level level) {
    static const std::vector<const char*> none;
    for (const LevelRow& row : levels()) {
        if (row.level == level) {
            return row.adds;
        }
    }
    return none;
}

Level levelListing(const std::string& feature) {
    for (const LevelRow& row : levels()) {
        if (std::find(row.adds.begin(), row.adds.end(), feature) != row.adds.end()) {
            return row.level;
        }
    }
    return Level::none;
}

Level decodeLevel(const std::vector<std::string>& features, const RegisterState& state) {
    const auto has = [&features](const char* name) {
        return std::find(features.begin(), features.end(), name) != features.end();
    };
    Level reached = Level::none;
    for (const LevelRow& row : levels()) {
        const uint64_t states = statesFor(row.level);
        if (!std::all_of(row.adds.begin(), row.adds.end(), has) ||
            (state.known && (state.xcr0 & states) != states)) {
            break;
        }
        reached = row.level;
    }
    return reached;
}

}  // namespace tarvix::detail
