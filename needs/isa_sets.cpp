#include "isa_sets.h"

#include <array>

namespace tarvix::needs {

namespace {

constexpr ZydisMnemonic anyMnemonic = ZYDIS_MNEMONIC_INVALID;

struct IsaRow {
    ZydisISASet set;
    // anyMnemonic: the set's instructions that no row of their own names.
    ZydisMnemonic mnemonic;
    // LAHF and SAHF need a feature bit only in 64-bit code.
    bool longModeOnly;
    FeatureList features;
};

template <typename... Names>
constexpr FeatureList needs(Names... names) {
    FeatureList list;
    for (const char* name : {names...}) {
        list.ids[list.count++] = featureId(name);
    }
    return list;
}
constexpr FeatureList nothing{};

constexpr IsaRow row(ZydisISASet set, FeatureList features) {
    return {set, anyMnemonic, false, features};
}
constexpr IsaRow row(ZydisISASet set, ZydisMnemonic mnemonic, FeatureList features) {
    return {set, mnemonic, false, features};
}

// Each ISA set by the CPUID feature flag that the vendor's manual gives its
// instructions: Intel SDM vol. 2's "CPUID Feature Flag" column, AMD APM
// vol. 3's instruction pages (3DNow!, SSE4A, XOP, FMA4, TBM, LWP, the AMD
// system instructions), VIA's PadLock Programming Guide. An EVEX form at 128
// or 256 bits needs AVX512VL besides its own flag, as the SDM lists it; a VEX
// form of an SSE-era instruction needs AVX besides it.
constexpr IsaRow isaRows[] = {
    row(ZYDIS_ISA_SET_INVALID, nothing),
    // The 8086 to 486 instructions every x86 processor runs.
    row(ZYDIS_ISA_SET_I86, nothing),
    row(ZYDIS_ISA_SET_I186, nothing),
    row(ZYDIS_ISA_SET_I286PROTECTED, nothing),
    row(ZYDIS_ISA_SET_I286REAL, nothing),
    row(ZYDIS_ISA_SET_I386, nothing),
    row(ZYDIS_ISA_SET_I486, nothing),
    row(ZYDIS_ISA_SET_I486REAL, nothing),
    // The Pentium's additions, each with its own leaf 1 EDX bit.
    row(ZYDIS_ISA_SET_PENTIUMREAL, ZYDIS_MNEMONIC_CMPXCHG8B, needs("cx8")),
    row(ZYDIS_ISA_SET_PENTIUMREAL, ZYDIS_MNEMONIC_RDTSC, needs("tsc")),
    row(ZYDIS_ISA_SET_PENTIUMREAL, ZYDIS_MNEMONIC_RDMSR, needs("msr")),
    row(ZYDIS_ISA_SET_PENTIUMREAL, ZYDIS_MNEMONIC_WRMSR, needs("msr")),
    row(ZYDIS_ISA_SET_PENTIUMREAL, nothing),
    // The Pentium Pro's: FCOMI and FUCOMI need CMOV with the FPU
    // (cpufeatures.h's note on CMOV); UD0 to UD2 fault by design.
    row(ZYDIS_ISA_SET_PPRO, ZYDIS_MNEMONIC_FCOMI, needs("fpu", "cmov")),
    row(ZYDIS_ISA_SET_PPRO, ZYDIS_MNEMONIC_FCOMIP, needs("fpu", "cmov")),
    row(ZYDIS_ISA_SET_PPRO, ZYDIS_MNEMONIC_FUCOMI, needs("fpu", "cmov")),
    row(ZYDIS_ISA_SET_PPRO, ZYDIS_MNEMONIC_FUCOMIP, needs("fpu", "cmov")),
    row(ZYDIS_ISA_SET_PPRO, ZYDIS_MNEMONIC_SYSENTER, needs("sep")),
    row(ZYDIS_ISA_SET_PPRO, ZYDIS_MNEMONIC_SYSEXIT, needs("sep")),
    row(ZYDIS_ISA_SET_PPRO, nothing),
    row(ZYDIS_ISA_SET_RDPMC, nothing),
    // Hint NOPs: a processor without the feature runs them as NOPs (SDM:
    // NOP, ENDBR, RDSSP, the MPX instructions, CLDEMOTE; PAUSE is REP NOP).
    row(ZYDIS_ISA_SET_FAT_NOP, nothing),
    row(ZYDIS_ISA_SET_PAUSE, nothing),
    row(ZYDIS_ISA_SET_MPX, nothing),
    row(ZYDIS_ISA_SET_CLDEMOTE, nothing),
    row(ZYDIS_ISA_SET_CET, ZYDIS_MNEMONIC_ENDBR32, nothing),
    row(ZYDIS_ISA_SET_CET, ZYDIS_MNEMONIC_ENDBR64, nothing),
    row(ZYDIS_ISA_SET_CET, ZYDIS_MNEMONIC_RDSSPD, nothing),
    row(ZYDIS_ISA_SET_CET, ZYDIS_MNEMONIC_RDSSPQ, nothing),
    row(ZYDIS_ISA_SET_CET, needs("shstk")),
    // 64-bit code needs long mode, which the file's machine says;
    // CMPXCHG16B and LAHF/SAHF there have bits of their own.
    row(ZYDIS_ISA_SET_LONGMODE, nothing),
    row(ZYDIS_ISA_SET_CMPXCHG16B, needs("cx16")),
    {ZYDIS_ISA_SET_LAHF, anyMnemonic, true, needs("lahf_lm")},
    // SYSCALL and SYSRET in 32-bit code: AMD's (APM).
    row(ZYDIS_ISA_SET_AMD, needs("syscall")),
    // x87, MMX, SSE to SSE4.2.
    row(ZYDIS_ISA_SET_X87, needs("fpu")),
    row(ZYDIS_ISA_SET_FCMOV, needs("fpu", "cmov")),
    row(ZYDIS_ISA_SET_CMOV, needs("cmov")),
    row(ZYDIS_ISA_SET_CLFSH, needs("clflush")),
    row(ZYDIS_ISA_SET_FXSAVE, needs("fxsr")),
    row(ZYDIS_ISA_SET_FXSAVE64, needs("fxsr")),
    // The SSE integer instructions on MMX registers (SDM: "SSE").
    row(ZYDIS_ISA_SET_PENTIUMMMX, ZYDIS_MNEMONIC_MASKMOVQ, needs("mmx", "sse")),
    row(ZYDIS_ISA_SET_PENTIUMMMX, ZYDIS_MNEMONIC_MOVNTQ, needs("mmx", "sse")),
    row(ZYDIS_ISA_SET_PENTIUMMMX, ZYDIS_MNEMONIC_PAVGB, needs("mmx", "sse")),
    row(ZYDIS_ISA_SET_PENTIUMMMX, ZYDIS_MNEMONIC_PAVGW, needs("mmx", "sse")),
    row(ZYDIS_ISA_SET_PENTIUMMMX, ZYDIS_MNEMONIC_PEXTRW, needs("mmx", "sse")),
    row(ZYDIS_ISA_SET_PENTIUMMMX, ZYDIS_MNEMONIC_PINSRW, needs("mmx", "sse")),
    row(ZYDIS_ISA_SET_PENTIUMMMX, ZYDIS_MNEMONIC_PMAXSW, needs("mmx", "sse")),
    row(ZYDIS_ISA_SET_PENTIUMMMX, ZYDIS_MNEMONIC_PMAXUB, needs("mmx", "sse")),
    row(ZYDIS_ISA_SET_PENTIUMMMX, ZYDIS_MNEMONIC_PMINSW, needs("mmx", "sse")),
    row(ZYDIS_ISA_SET_PENTIUMMMX, ZYDIS_MNEMONIC_PMINUB, needs("mmx", "sse")),
    row(ZYDIS_ISA_SET_PENTIUMMMX, ZYDIS_MNEMONIC_PMULHUW, needs("mmx", "sse")),
    row(ZYDIS_ISA_SET_PENTIUMMMX, ZYDIS_MNEMONIC_PSADBW, needs("mmx", "sse")),
    row(ZYDIS_ISA_SET_PENTIUMMMX, ZYDIS_MNEMONIC_PSHUFW, needs("mmx", "sse")),
    row(ZYDIS_ISA_SET_PENTIUMMMX, needs("mmx")),
    row(ZYDIS_ISA_SET_SSE, needs("sse")),
    row(ZYDIS_ISA_SET_SSEMXCSR, needs("sse")),
    row(ZYDIS_ISA_SET_SSE_PREFETCH, needs("sse")),
    row(ZYDIS_ISA_SET_SSE2, needs("sse2")),
    row(ZYDIS_ISA_SET_SSE2MMX, needs("sse2")),
    row(ZYDIS_ISA_SET_SSE3, needs("pni")),
    row(ZYDIS_ISA_SET_SSE3X87, needs("pni")),
    row(ZYDIS_ISA_SET_SSSE3, needs("ssse3")),
    row(ZYDIS_ISA_SET_SSSE3MMX, needs("ssse3")),
    row(ZYDIS_ISA_SET_SSE4, needs("sse4_1")),
    row(ZYDIS_ISA_SET_SSE42, needs("sse4_2")),
    row(ZYDIS_ISA_SET_POPCNT, needs("popcnt")),
    row(ZYDIS_ISA_SET_MONITOR, needs("monitor")),
    row(ZYDIS_ISA_SET_AES, needs("aes")),
    row(ZYDIS_ISA_SET_PCLMULQDQ, needs("pclmulqdq")),
    row(ZYDIS_ISA_SET_SHA, needs("sha_ni")),
    row(ZYDIS_ISA_SET_GFNI, needs("gfni")),
    row(ZYDIS_ISA_SET_MOVBE, needs("movbe")),
    row(ZYDIS_ISA_SET_XSAVE, needs("xsave")),
    row(ZYDIS_ISA_SET_XSAVEOPT, needs("xsaveopt")),
    row(ZYDIS_ISA_SET_XSAVEC, needs("xsavec")),
    row(ZYDIS_ISA_SET_XSAVES, needs("xsaves")),
    // AVX and AVX2; VEX.128 VPCLMULQDQ is PCLMULQDQ's VEX form.
    row(ZYDIS_ISA_SET_AVX, ZYDIS_MNEMONIC_VPCLMULQDQ, needs("pclmulqdq", "avx")),
    row(ZYDIS_ISA_SET_AVX, needs("avx")),
    row(ZYDIS_ISA_SET_AVXAES, needs("aes", "avx")),
    row(ZYDIS_ISA_SET_AVX_GFNI, needs("gfni", "avx")),
    row(ZYDIS_ISA_SET_VAES, needs("vaes", "avx")),
    row(ZYDIS_ISA_SET_VPCLMULQDQ, needs("vpclmulqdq", "avx")),
    row(ZYDIS_ISA_SET_F16C, needs("f16c")),
    row(ZYDIS_ISA_SET_FMA, needs("fma")),
    row(ZYDIS_ISA_SET_AVX2, needs("avx2")),
    row(ZYDIS_ISA_SET_AVX2GATHER, needs("avx2")),
    row(ZYDIS_ISA_SET_AVX_VNNI, needs("avx_vnni")),
    // Bit manipulation.
    row(ZYDIS_ISA_SET_LZCNT, needs("abm")),
    row(ZYDIS_ISA_SET_BMI1, needs("bmi1")),
    row(ZYDIS_ISA_SET_BMI2, needs("bmi2")),
    row(ZYDIS_ISA_SET_ADOX_ADCX, needs("adx")),
    // AVX-512: the 128N and scalar forms need no AVX512VL.
    row(ZYDIS_ISA_SET_AVX512F_128, needs("avx512f", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512F_128N, needs("avx512f")),
    row(ZYDIS_ISA_SET_AVX512F_256, needs("avx512f", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512F_512, needs("avx512f")),
    row(ZYDIS_ISA_SET_AVX512F_KOP, needs("avx512f")),
    row(ZYDIS_ISA_SET_AVX512F_SCALAR, needs("avx512f")),
    row(ZYDIS_ISA_SET_AVX512BW_128, needs("avx512bw", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512BW_128N, needs("avx512bw")),
    row(ZYDIS_ISA_SET_AVX512BW_256, needs("avx512bw", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512BW_512, needs("avx512bw")),
    row(ZYDIS_ISA_SET_AVX512BW_KOP, needs("avx512bw")),
    row(ZYDIS_ISA_SET_AVX512CD_128, needs("avx512cd", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512CD_256, needs("avx512cd", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512CD_512, needs("avx512cd")),
    row(ZYDIS_ISA_SET_AVX512DQ_128, needs("avx512dq", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512DQ_128N, needs("avx512dq")),
    row(ZYDIS_ISA_SET_AVX512DQ_256, needs("avx512dq", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512DQ_512, needs("avx512dq")),
    row(ZYDIS_ISA_SET_AVX512DQ_KOP, needs("avx512dq")),
    row(ZYDIS_ISA_SET_AVX512DQ_SCALAR, needs("avx512dq")),
    row(ZYDIS_ISA_SET_AVX512ER_512, needs("avx512er")),
    row(ZYDIS_ISA_SET_AVX512ER_SCALAR, needs("avx512er")),
    row(ZYDIS_ISA_SET_AVX512PF_512, needs("avx512pf")),
    row(ZYDIS_ISA_SET_AVX512_4FMAPS_512, needs("avx512_4fmaps")),
    row(ZYDIS_ISA_SET_AVX512_4FMAPS_SCALAR, needs("avx512_4fmaps")),
    row(ZYDIS_ISA_SET_AVX512_4VNNIW_512, needs("avx512_4vnniw")),
    row(ZYDIS_ISA_SET_AVX512_BF16_128, needs("avx512_bf16", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_BF16_256, needs("avx512_bf16", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_BF16_512, needs("avx512_bf16")),
    row(ZYDIS_ISA_SET_AVX512_BITALG_128, needs("avx512_bitalg", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_BITALG_256, needs("avx512_bitalg", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_BITALG_512, needs("avx512_bitalg")),
    row(ZYDIS_ISA_SET_AVX512_FP16_128, needs("avx512_fp16", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_FP16_128N, needs("avx512_fp16")),
    row(ZYDIS_ISA_SET_AVX512_FP16_256, needs("avx512_fp16", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_FP16_512, needs("avx512_fp16")),
    row(ZYDIS_ISA_SET_AVX512_FP16_SCALAR, needs("avx512_fp16")),
    row(ZYDIS_ISA_SET_AVX512_GFNI_128, needs("gfni", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_GFNI_256, needs("gfni", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_GFNI_512, needs("gfni", "avx512f")),
    row(ZYDIS_ISA_SET_AVX512_IFMA_128, needs("avx512ifma", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_IFMA_256, needs("avx512ifma", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_IFMA_512, needs("avx512ifma")),
    row(ZYDIS_ISA_SET_AVX512_VAES_128, needs("vaes", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_VAES_256, needs("vaes", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_VAES_512, needs("vaes", "avx512f")),
    row(ZYDIS_ISA_SET_AVX512_VBMI2_128, needs("avx512_vbmi2", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_VBMI2_256, needs("avx512_vbmi2", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_VBMI2_512, needs("avx512_vbmi2")),
    row(ZYDIS_ISA_SET_AVX512_VBMI_128, needs("avx512vbmi", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_VBMI_256, needs("avx512vbmi", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_VBMI_512, needs("avx512vbmi")),
    row(ZYDIS_ISA_SET_AVX512_VNNI_128, needs("avx512_vnni", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_VNNI_256, needs("avx512_vnni", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_VNNI_512, needs("avx512_vnni")),
    row(ZYDIS_ISA_SET_AVX512_VP2INTERSECT_128, needs("avx512_vp2intersect", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_VP2INTERSECT_256, needs("avx512_vp2intersect", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_VP2INTERSECT_512, needs("avx512_vp2intersect")),
    row(ZYDIS_ISA_SET_AVX512_VPCLMULQDQ_128, needs("vpclmulqdq", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_VPCLMULQDQ_256, needs("vpclmulqdq", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_VPCLMULQDQ_512, needs("vpclmulqdq", "avx512f")),
    row(ZYDIS_ISA_SET_AVX512_VPOPCNTDQ_128, needs("avx512_vpopcntdq", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_VPOPCNTDQ_256, needs("avx512_vpopcntdq", "avx512vl")),
    row(ZYDIS_ISA_SET_AVX512_VPOPCNTDQ_512, needs("avx512_vpopcntdq")),
    // AMX.
    row(ZYDIS_ISA_SET_AMX_TILE, needs("amx_tile")),
    row(ZYDIS_ISA_SET_AMX_BF16, needs("amx_bf16")),
    row(ZYDIS_ISA_SET_AMX_INT8, needs("amx_int8")),
    // One instruction group each.
    row(ZYDIS_ISA_SET_RDTSCP, needs("rdtscp")),
    row(ZYDIS_ISA_SET_RDRAND, needs("rdrand")),
    row(ZYDIS_ISA_SET_RDSEED, needs("rdseed")),
    row(ZYDIS_ISA_SET_RDPID, needs("rdpid")),
    row(ZYDIS_ISA_SET_RDWRFSGS, needs("fsgsbase")),
    row(ZYDIS_ISA_SET_CLFLUSHOPT, needs("clflushopt")),
    row(ZYDIS_ISA_SET_CLWB, needs("clwb")),
    row(ZYDIS_ISA_SET_INVPCID, needs("invpcid")),
    row(ZYDIS_ISA_SET_RTM, needs("rtm")),
    row(ZYDIS_ISA_SET_TSX_LDTRK, needs("tsxldtrk")),
    row(ZYDIS_ISA_SET_PKU, needs("pku")),
    row(ZYDIS_ISA_SET_WAITPKG, needs("waitpkg")),
    row(ZYDIS_ISA_SET_MOVDIR, ZYDIS_MNEMONIC_MOVDIRI, needs("movdiri")),
    row(ZYDIS_ISA_SET_MOVDIR, needs("movdir64b")),
    row(ZYDIS_ISA_SET_ENQCMD, needs("enqcmd")),
    row(ZYDIS_ISA_SET_SERIALIZE, needs("serialize")),
    row(ZYDIS_ISA_SET_HRESET, needs("hreset")),
    row(ZYDIS_ISA_SET_UINTR, needs("uintr")),
    row(ZYDIS_ISA_SET_KEYLOCKER, needs("kl")),
    row(ZYDIS_ISA_SET_KEYLOCKER_WIDE, needs("kl", "wide_kl")),
    row(ZYDIS_ISA_SET_PT, needs("ptwrite")),
    row(ZYDIS_ISA_SET_PREFETCHWT1, needs("prefetchwt1")),
    row(ZYDIS_ISA_SET_PREFETCH_NOP, needs("3dnowprefetch")),
    row(ZYDIS_ISA_SET_PCONFIG, needs("pconfig")),
    row(ZYDIS_ISA_SET_SMAP, needs("smap")),
    row(ZYDIS_ISA_SET_SMX, needs("smx")),
    row(ZYDIS_ISA_SET_SGX, needs("sgx")),
    row(ZYDIS_ISA_SET_SGX_ENCLV, needs("sgx")),
    row(ZYDIS_ISA_SET_VTX, needs("vmx")),
    row(ZYDIS_ISA_SET_VMFUNC, needs("vmx")),
    row(ZYDIS_ISA_SET_TDX, needs("tdx_guest")),
    // AMD's (APM vol. 3).
    row(ZYDIS_ISA_SET_AMD3DNOW, needs("3dnow")),
    row(ZYDIS_ISA_SET_SSE4A, needs("sse4a")),
    row(ZYDIS_ISA_SET_XOP, needs("xop")),
    row(ZYDIS_ISA_SET_FMA4, needs("fma4")),
    row(ZYDIS_ISA_SET_TBM, needs("tbm")),
    row(ZYDIS_ISA_SET_LWP, needs("lwp")),
    row(ZYDIS_ISA_SET_MONITORX, needs("mwaitx")),
    row(ZYDIS_ISA_SET_CLZERO, needs("clzero")),
    row(ZYDIS_ISA_SET_RDPRU, needs("rdpru")),
    row(ZYDIS_ISA_SET_MCOMMIT, needs("mcommit")),
    row(ZYDIS_ISA_SET_AMD_INVLPGB, needs("invlpgb")),
    row(ZYDIS_ISA_SET_SVM, needs("svm")),
    row(ZYDIS_ISA_SET_SNP, needs("sev_snp")),
    // VIA's PadLock.
    row(ZYDIS_ISA_SET_PADLOCK_RNG, needs("rng")),
    row(ZYDIS_ISA_SET_PADLOCK_ACE, needs("ace")),
    row(ZYDIS_ISA_SET_PADLOCK_PHE, needs("phe")),
    row(ZYDIS_ISA_SET_PADLOCK_PMM, needs("pmm")),
    // Knights Corner's encodings, which the decoder is not asked to decode.
    row(ZYDIS_ISA_SET_KNCE, nothing),
    row(ZYDIS_ISA_SET_KNCJKBR, nothing),
    row(ZYDIS_ISA_SET_KNCSTREAM, nothing),
    row(ZYDIS_ISA_SET_KNCV, nothing),
    row(ZYDIS_ISA_SET_KNC_MISC, nothing),
    row(ZYDIS_ISA_SET_KNC_PF_HINT, nothing),
};

constexpr size_t setCount = ZYDIS_ISA_SET_MAX_VALUE + 1;

// Each set's row for any mnemonic, and whether rows of its own mnemonics
// come before it.
struct SetIndex {
    std::array<const IsaRow*, setCount> general{};
    std::array<bool, setCount> byMnemonic{};
};

const SetIndex& setIndex() {
    static const SetIndex index = [] {
        SetIndex built;
        for (const IsaRow& row : isaRows) {
            if (row.mnemonic == anyMnemonic) {
                built.general[row.set] = &row;
            } else {
                built.byMnemonic[row.set] = true;
            }
        }
        return built;
    }();
    return index;
}

}  // namespace

FeatureList featuresOf(ZydisISASet set, ZydisMnemonic mnemonic, bool longMode) {
    if (static_cast<size_t>(set) >= setCount) {
        return nothing;
    }
    const SetIndex& index = setIndex();
    const IsaRow* found = index.general[set];
    if (index.byMnemonic[set]) {
        for (const IsaRow& row : isaRows) {
            if (row.set == set && row.mnemonic == mnemonic) {
                found = &row;
                break;
            }
        }
    }
    if (found == nullptr || (found->longModeOnly && !longMode)) {
        return nothing;
    }
    return found->features;
}

bool hasRow(ZydisISASet set) {
    return static_cast<size_t>(set) < setCount && setIndex().general[set] != nullptr;
}

}  // namespace tarvix::needs
