#include "tune_table.h"

namespace tarvix::info {

namespace {

struct TuneRow {
    const char* microarchitecture;  // as detail/microarchitecture.cpp names it
    const char* tune;
    CompilerVersion gccFirst;       // the first version that knows the value
    CompilerVersion clangFirst;
};

// GCC's and Clang's manuals ("x86 Options", "-march" of clang's command
// line reference) name each value. A core that serves a client and a
// server part (Golden Cove: Alder Lake and Sapphire Rapids) takes the
// client's value, whose tuning both share the most of. A microarchitecture
// that a version does not know yet takes its predecessor's value: the first
// row of it that the version knows counts.
constexpr TuneRow rows[] = {
    {"Core", "core2", earliest, earliest},
    {"Penryn", "core2", earliest, earliest},
    {"Nehalem", "nehalem", earliest, earliest},
    {"Westmere", "westmere", earliest, earliest},
    {"Sandy Bridge", "sandybridge", earliest, earliest},
    {"Ivy Bridge", "ivybridge", earliest, earliest},
    {"Haswell", "haswell", earliest, earliest},
    {"Broadwell", "broadwell", earliest, earliest},
    {"Skylake", "skylake", earliest, earliest},
    {"Cannon Lake", "cannonlake", earliest, earliest},
    {"Sunny Cove", "icelake-client", earliest, earliest},
    {"Willow Cove", "tigerlake", earliest, earliest},
    {"Cypress Cove", "rocketlake", earliest, earliest},
    {"Golden Cove", "alderlake", earliest, earliest},
    {"Raptor Cove", "raptorlake", {13, 0}, {16, 0}},
    {"Raptor Cove", "alderlake", earliest, earliest},
    {"Redwood Cove", "meteorlake", {13, 0}, {16, 0}},
    {"Redwood Cove", "alderlake", earliest, earliest},
    {"Lion Cove", "arrowlake", {14, 0}, {18, 0}},
    {"Lion Cove", "meteorlake", {13, 0}, {16, 0}},
    {"Lion Cove", "alderlake", earliest, earliest},
    {"Bonnell", "bonnell", earliest, earliest},
    {"Saltwell", "bonnell", earliest, earliest},
    {"Silvermont", "silvermont", earliest, earliest},
    {"Airmont", "silvermont", earliest, earliest},
    {"Goldmont", "goldmont", earliest, earliest},
    {"Goldmont Plus", "goldmont-plus", earliest, earliest},
    {"Tremont", "tremont", earliest, earliest},
    {"Gracemont", "alderlake", earliest, earliest},
    {"Crestmont", "meteorlake", {13, 0}, {16, 0}},
    {"Crestmont", "alderlake", earliest, earliest},
    {"Skymont", "arrowlake", {14, 0}, {18, 0}},
    {"Skymont", "meteorlake", {13, 0}, {16, 0}},
    {"Skymont", "alderlake", earliest, earliest},
    {"K8", "k8", earliest, earliest},
    {"K10", "amdfam10", earliest, earliest},
    {"Bobcat", "btver1", earliest, earliest},
    {"Jaguar", "btver2", earliest, earliest},
    {"Puma", "btver2", earliest, earliest},
    {"Bulldozer", "bdver1", earliest, earliest},
    {"Piledriver", "bdver2", earliest, earliest},
    {"Steamroller", "bdver3", earliest, earliest},
    {"Excavator", "bdver4", earliest, earliest},
    {"Zen", "znver1", earliest, earliest},
    {"Zen+", "znver1", earliest, earliest},
    {"Zen 2", "znver2", earliest, earliest},
    {"Zen 3", "znver3", earliest, earliest},
    {"Zen 3+", "znver3", earliest, earliest},
    {"Zen 4", "znver4", {12, 3}, {16, 0}},
    {"Zen 4", "znver3", earliest, earliest},
    {"Zen 5", "znver5", {14, 2}, {19, 0}},
    {"Zen 5", "znver4", {12, 3}, {16, 0}},
    {"Zen 5", "znver3", earliest, earliest},
};

}  // namespace

const char* tuneFor(const Compiler& compiler, const std::string& microarchitecture) {
    for (const TuneRow& row : rows) {
        if (microarchitecture == row.microarchitecture) {
            const CompilerVersion& first =
                compiler.kind == CompilerKind::gcc ? row.gccFirst : row.clangFirst;
            if (first <= compiler.version) {
                return row.tune;
            }
        }
    }
    return nullptr;
}

}  // namespace tarvix::info
