#include "compiler_options.h"

namespace tarvix::info {

namespace {

// GCC's x86 options ("x86 Options" in its manual; compiler_versions.cpp says
// which versions accept each, and Clang spells each the same), by the kernel's
// name of the feature that the option's instructions need.
constexpr CompilerOption options[] = {
    {"mmx", "-mmmx"},
    {"sse", "-msse"},
    {"sse2", "-msse2"},
    {"pni", "-msse3"},
    {"ssse3", "-mssse3"},
    {"sse4_1", "-msse4.1"},
    {"sse4_2", "-msse4.2"},
    {"sse4a", "-msse4a"},
    {"fxsr", "-mfxsr"},
    {"cx16", "-mcx16"},
    {"lahf_lm", "-msahf"},
    {"popcnt", "-mpopcnt"},
    {"abm", "-mlzcnt"},
    {"movbe", "-mmovbe"},
    {"aes", "-maes"},
    {"pclmulqdq", "-mpclmul"},
    {"sha_ni", "-msha"},
    {"rdrand", "-mrdrnd"},
    {"rdseed", "-mrdseed"},
    {"adx", "-madx"},
    {"bmi1", "-mbmi"},
    {"bmi2", "-mbmi2"},
    {"tbm", "-mtbm"},
    {"f16c", "-mf16c"},
    {"fma", "-mfma"},
    {"fma4", "-mfma4"},
    {"xop", "-mxop"},
    {"lwp", "-mlwp"},
    {"3dnow", "-m3dnow"},
    {"3dnowext", "-m3dnowa"},
    {"3dnowprefetch", "-mprfchw"},
    {"xsave", "-mxsave"},
    {"xsaveopt", "-mxsaveopt"},
    {"xsavec", "-mxsavec"},
    {"xsaves", "-mxsaves"},
    {"fsgsbase", "-mfsgsbase"},
    {"invpcid", "-minvpcid"},
    {"clflushopt", "-mclflushopt"},
    {"clwb", "-mclwb"},
    {"clzero", "-mclzero"},
    {"mwaitx", "-mmwaitx"},
    {"rdpru", "-mrdpru"},
    {"wbnoinvd", "-mwbnoinvd"},
    {"rdpid", "-mrdpid"},
    {"pku", "-mpku"},
    {"rtm", "-mrtm"},
    {"hle", "-mhle"},
    {"sgx", "-msgx"},
    {"pconfig", "-mpconfig"},
    {"kl", "-mkl"},
    {"wide_kl", "-mwidekl"},
    {"avx", "-mavx"},
    {"avx2", "-mavx2"},
    {"avx_vnni", "-mavxvnni"},
    {"avx_ifma", "-mavxifma"},
    {"avx_vnni_int8", "-mavxvnniint8"},
    {"avx_ne_convert", "-mavxneconvert"},
    {"avx_vnni_int16", "-mavxvnniint16"},
    {"avx512f", "-mavx512f"},
    {"avx512cd", "-mavx512cd"},
    {"avx512dq", "-mavx512dq"},
    {"avx512bw", "-mavx512bw"},
    {"avx512vl", "-mavx512vl"},
    {"avx512ifma", "-mavx512ifma"},
    {"avx512vbmi", "-mavx512vbmi"},
    {"avx512_vbmi2", "-mavx512vbmi2"},
    {"avx512_vnni", "-mavx512vnni"},
    {"avx512_bitalg", "-mavx512bitalg"},
    {"avx512_vpopcntdq", "-mavx512vpopcntdq"},
    {"avx512_bf16", "-mavx512bf16"},
    {"avx512_fp16", "-mavx512fp16"},
    {"avx512_vp2intersect", "-mavx512vp2intersect"},
    {"avx512er", "-mavx512er"},
    {"avx512pf", "-mavx512pf"},
    {"avx512_4vnniw", "-mavx5124vnniw"},
    {"avx512_4fmaps", "-mavx5124fmaps"},
    {"prefetchwt1", "-mprefetchwt1"},
    {"gfni", "-mgfni"},
    {"vaes", "-mvaes"},
    {"vpclmulqdq", "-mvpclmulqdq"},
    {"sha512", "-msha512"},
    {"sm3", "-msm3"},
    {"sm4", "-msm4"},
    {"amx_tile", "-mamx-tile"},
    {"amx_int8", "-mamx-int8"},
    {"amx_bf16", "-mamx-bf16"},
    {"amx_fp16", "-mamx-fp16"},
    {"amx_complex", "-mamx-complex"},
    {"cmpccxadd", "-mcmpccxadd"},
    {"rao_int", "-mraoint"},
    {"prefetchi", "-mprefetchi"},
    {"movdiri", "-mmovdiri"},
    {"movdir64b", "-mmovdir64b"},
    {"enqcmd", "-menqcmd"},
    {"serialize", "-mserialize"},
    {"tsxldtrk", "-mtsxldtrk"},
    {"waitpkg", "-mwaitpkg"},
    {"cldemote", "-mcldemote"},
    {"ptwrite", "-mptwrite"},
    {"shstk", "-mshstk"},
    {"uintr", "-muintr"},
    {"hreset", "-mhreset"},
};

}  // namespace

const CompilerOption* compilerOptionsBegin() {
    return options;
}

const CompilerOption* compilerOptionsEnd() {
    return options + sizeof options / sizeof options[0];
}

const char* compilerOption(const std::string& feature) {
    for (const CompilerOption& row : options) {
        if (feature == row.feature) {
            return row.option;
        }
    }
    return nullptr;
}

std::string marchOption(const char* level) {
    return std::string("-march=") + level;
}

}  // namespace tarvix::info
