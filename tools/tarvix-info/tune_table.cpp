#include "tune_table.h"

namespace tarvix::info {

namespace {

struct TuneRow {
    const char* microarchitecture;  // as detail/microarchitecture.cpp names it
    const char* tune;
    CompilerVersion gccFirst;       // the first version that knows the value
    CompilerVersion clangFirst;
};

constexpr CompilerVersion covered{0, 0};

// GCC's and Clang's manuals ("x86 Options", "-march" of clang's command
// line reference) name each value. A core that serves a client and a
// server part (Golden Cove: Alder Lake and Sapphire Rapids) takes the
// client's value, whose tuning both share the most of. A microarchitecture
// that a version does not know yet takes its predecessor's value: the first
// row of it that the version knows counts.
constexpr TuneRow rows[] = {
    {"Core", "core2", covered, covered},
    {"Penryn", "core2", covered, covered},
    {"Nehalem", "nehalem", covered, covered},
    {"Westmere", "westmere", covered, covered},
    {"Sandy Bridge", "sandybridge", covered, covered},
    {"Ivy Bridge", "ivybridge", covered, covered},
    {"Haswell", "haswell", covered, covered},
    {"Broadwell", "broadwell", covered, covered},
    {"Skylake", "skylake", covered, covered},
    {"Cannon Lake", "cannonlake", covered, covered},
    {"Sunny Cove", "icelake-client", covered, covered},
    {"Willow Cove", "tigerlake", covered, covered},
    {"Cypress Cove", "rocketlake", covered, covered},
    {"Golden Cove", "alderlake", covered, covered},
    {"Raptor Cove", "raptorlake", {13, 0}, {16, 0}},
    {"Raptor Cove", "alderlake", covered, covered},
    {"Redwood Cove", "meteorlake", {13, 0}, {16, 0}},
    {"Redwood Cove", "alderlake", covered, covered},
    {"Lion Cove", "arrowlake", {14, 0}, {18, 0}},
    {"Lion Cove", "meteorlake", {13, 0}, {16, 0}},
    {"Lion Cove", "alderlake", covered, covered},
    {"Bonnell", "bonnell", covered, covered},
    {"Saltwell", "bonnell", covered, covered},
    {"Silvermont", "silvermont", covered, covered},
    {"Airmont", "silvermont", covered, covered},
    {"Goldmont", "goldmont", covered, covered},
    {"Goldmont Plus", "goldmont-plus", covered, covered},
    {"Tremont", "tremont", covered, covered},
    {"Gracemont", "alderlake", covered, covered},
    {"Crestmont", "meteorlake", {13, 0}, {16, 0}},
    {"Crestmont", "alderlake", covered, covered},
    {"Skymont", "arrowlake", {14, 0}, {18, 0}},
    {"Skymont", "meteorlake", {13, 0}, {16, 0}},
    {"Skymont", "alderlake", covered, covered},
    {"K8", "k8", covered, covered},
    {"K10", "amdfam10", covered, covered},
    {"Bobcat", "btver1", covered, covered},
    {"Jaguar", "btver2", covered, covered},
    {"Puma", "btver2", covered, covered},
    {"Bulldozer", "bdver1", covered, covered},
    {"Piledriver", "bdver2", covered, covered},
    {"Steamroller", "bdver3", covered, covered},
    {"Excavator", "bdver4", covered, covered},
    {"Zen", "znver1", covered, covered},
    {"Zen+", "znver1", covered, covered},
    {"Zen 2", "znver2", covered, covered},
    {"Zen 3", "znver3", covered, covered},
    {"Zen 3+", "znver3", covered, covered},
    {"Zen 4", "znver4", {12, 3}, {16, 0}},
    {"Zen 4", "znver3", covered, covered},
    {"Zen 5", "znver5", {14, 2}, {19, 0}},
    {"Zen 5", "znver4", {12, 3}, {16, 0}},
    {"Zen 5", "znver3", covered, covered},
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
