#include "feature_flags.h"

#include <ctype.h>

#include <algorithm>

namespace tarvix::detail {

namespace {

constexpr Register eax = Register::eax;
constexpr Register ebx = Register::ebx;
constexpr Register ecx = Register::ecx;
constexpr Register edx = Register::edx;

constexpr NameSource word = NameSource::kernelWord;
constexpr NameSource scattered = NameSource::kernelScattered;
constexpr NameSource manual = NameSource::vendorManual;

constexpr VendorSet anyVendor = ~VendorSet{0};
constexpr VendorSet amdHygon = vendorSetOf(Vendor::amd) | vendorSetOf(Vendor::hygon);
// AMD defines most of 0x80000001's bits and the other vendors with the
// extended leaves follow it; Intel leaves those bits reserved.
constexpr VendorSet notIntel = ~vendorSetOf(Vendor::intel);
// Intel's bits that AMD leaves reserved or defines otherwise.
constexpr VendorSet notAmd = ~amdHygon;
constexpr VendorSet centaurZhaoxin = vendorSetOf(Vendor::centaur) | vendorSetOf(Vendor::zhaoxin);
constexpr VendorSet cyrix = vendorSetOf(Vendor::cyrix);

// Names: the quoted name of the bit's comment in the kernel's
// arch/x86/include/asm/cpufeatures.h, or its X86_FEATURE_ name in lower case
// where the kernel shows the bit under no name. Bits the kernel defines no
// feature for are named from the Intel SDM (vol. 2A, CPUID) or the AMD APM
// (vol. 3, appendix E). The kernel's synthetic flags, which no single bit
// sets, are not here.
constexpr FeatureBit table[] = {
    // Leaf 1 ECX: kernel word 4.
    {0x00000001, 0, ecx, 0, "pni", anyVendor, word},
    {0x00000001, 0, ecx, 1, "pclmulqdq", anyVendor, word},
    {0x00000001, 0, ecx, 2, "dtes64", anyVendor, word},
    {0x00000001, 0, ecx, 3, "monitor", anyVendor, word},
    {0x00000001, 0, ecx, 4, "ds_cpl", anyVendor, word},
    {0x00000001, 0, ecx, 5, "vmx", anyVendor, word},
    {0x00000001, 0, ecx, 6, "smx", anyVendor, word},
    {0x00000001, 0, ecx, 7, "est", anyVendor, word},
    {0x00000001, 0, ecx, 8, "tm2", anyVendor, word},
    {0x00000001, 0, ecx, 9, "ssse3", anyVendor, word},
    {0x00000001, 0, ecx, 10, "cid", anyVendor, word},
    {0x00000001, 0, ecx, 11, "sdbg", anyVendor, word},
    {0x00000001, 0, ecx, 12, "fma", anyVendor, word},
    {0x00000001, 0, ecx, 13, "cx16", anyVendor, word},
    {0x00000001, 0, ecx, 14, "xtpr", anyVendor, word},
    {0x00000001, 0, ecx, 15, "pdcm", anyVendor, word},
    {0x00000001, 0, ecx, 17, "pcid", anyVendor, word},
    {0x00000001, 0, ecx, 18, "dca", anyVendor, word},
    {0x00000001, 0, ecx, 19, "sse4_1", anyVendor, word},
    {0x00000001, 0, ecx, 20, "sse4_2", anyVendor, word},
    {0x00000001, 0, ecx, 21, "x2apic", anyVendor, word},
    {0x00000001, 0, ecx, 22, "movbe", anyVendor, word},
    {0x00000001, 0, ecx, 23, "popcnt", anyVendor, word},
    {0x00000001, 0, ecx, 24, "tsc_deadline_timer", anyVendor, word},
    {0x00000001, 0, ecx, 25, "aes", anyVendor, word},
    {0x00000001, 0, ecx, 26, "xsave", anyVendor, word},
    {0x00000001, 0, ecx, 27, "osxsave", anyVendor, word},
    {0x00000001, 0, ecx, 28, "avx", anyVendor, word},
    {0x00000001, 0, ecx, 29, "f16c", anyVendor, word},
    {0x00000001, 0, ecx, 30, "rdrand", anyVendor, word},
    {0x00000001, 0, ecx, 31, "hypervisor", anyVendor, word},
    // Leaf 1 EDX: kernel word 0.
    {0x00000001, 0, edx, 0, "fpu", anyVendor, word},
    {0x00000001, 0, edx, 1, "vme", anyVendor, word},
    {0x00000001, 0, edx, 2, "de", anyVendor, word},
    {0x00000001, 0, edx, 3, "pse", anyVendor, word},
    {0x00000001, 0, edx, 4, "tsc", anyVendor, word},
    {0x00000001, 0, edx, 5, "msr", anyVendor, word},
    {0x00000001, 0, edx, 6, "pae", anyVendor, word},
    {0x00000001, 0, edx, 7, "mce", anyVendor, word},
    {0x00000001, 0, edx, 8, "cx8", anyVendor, word},
    {0x00000001, 0, edx, 9, "apic", anyVendor, word},
    {0x00000001, 0, edx, 11, "sep", anyVendor, word},
    {0x00000001, 0, edx, 12, "mtrr", anyVendor, word},
    {0x00000001, 0, edx, 13, "pge", anyVendor, word},
    {0x00000001, 0, edx, 14, "mca", anyVendor, word},
    {0x00000001, 0, edx, 15, "cmov", anyVendor, word},
    {0x00000001, 0, edx, 16, "pat", anyVendor, word},
    {0x00000001, 0, edx, 17, "pse36", anyVendor, word},
    {0x00000001, 0, edx, 18, "pn", anyVendor, word},
    {0x00000001, 0, edx, 19, "clflush", anyVendor, word},
    {0x00000001, 0, edx, 21, "dts", anyVendor, word},
    {0x00000001, 0, edx, 22, "acpi", anyVendor, word},
    {0x00000001, 0, edx, 23, "mmx", anyVendor, word},
    {0x00000001, 0, edx, 24, "fxsr", anyVendor, word},
    {0x00000001, 0, edx, 25, "sse", anyVendor, word},
    {0x00000001, 0, edx, 26, "sse2", anyVendor, word},
    {0x00000001, 0, edx, 27, "ss", anyVendor, word},
    {0x00000001, 0, edx, 28, "ht", anyVendor, word},
    {0x00000001, 0, edx, 29, "tm", anyVendor, word},
    {0x00000001, 0, edx, 30, "ia64", anyVendor, word},
    {0x00000001, 0, edx, 31, "pbe", anyVendor, word},
    // Leaf 6 EAX: kernel word 14. AMD defines only ARAT.
    {0x00000006, 0, eax, 0, "dtherm", notAmd, word},
    {0x00000006, 0, eax, 1, "ida", notAmd, word},
    {0x00000006, 0, eax, 2, "arat", anyVendor, word},
    {0x00000006, 0, eax, 4, "pln", notAmd, word},
    {0x00000006, 0, eax, 5, "ecmd", notAmd, manual},
    {0x00000006, 0, eax, 6, "pts", notAmd, word},
    {0x00000006, 0, eax, 7, "hwp", notAmd, word},
    {0x00000006, 0, eax, 8, "hwp_notify", notAmd, word},
    {0x00000006, 0, eax, 9, "hwp_act_window", notAmd, word},
    {0x00000006, 0, eax, 10, "hwp_epp", notAmd, word},
    {0x00000006, 0, eax, 11, "hwp_pkg_req", notAmd, word},
    {0x00000006, 0, eax, 13, "hdc", notAmd, manual},
    {0x00000006, 0, eax, 14, "turbo_boost_max_3", notAmd, manual},
    {0x00000006, 0, eax, 15, "hwp_highest_perf_change", notAmd, word},
    {0x00000006, 0, eax, 16, "hwp_peci_override", notAmd, manual},
    {0x00000006, 0, eax, 17, "flexible_hwp", notAmd, manual},
    {0x00000006, 0, eax, 18, "hwp_fast_request", notAmd, manual},
    {0x00000006, 0, eax, 19, "hfi", notAmd, word},
    {0x00000006, 0, eax, 20, "hwp_ignore_idle", notAmd, manual},
    {0x00000006, 0, eax, 23, "thread_director", notAmd, manual},
    {0x00000006, 0, eax, 24, "therm_interrupt_bit25", notAmd, manual},
    // Leaf 7.0 EBX: kernel word 9.
    {0x00000007, 0, ebx, 0, "fsgsbase", anyVendor, word},
    {0x00000007, 0, ebx, 1, "tsc_adjust", anyVendor, word},
    {0x00000007, 0, ebx, 2, "sgx", anyVendor, word},
    {0x00000007, 0, ebx, 3, "bmi1", anyVendor, word},
    {0x00000007, 0, ebx, 4, "hle", anyVendor, word},
    {0x00000007, 0, ebx, 5, "avx2", anyVendor, word},
    {0x00000007, 0, ebx, 6, "fdp_excptn_only", anyVendor, word},
    {0x00000007, 0, ebx, 7, "smep", anyVendor, word},
    {0x00000007, 0, ebx, 8, "bmi2", anyVendor, word},
    {0x00000007, 0, ebx, 9, "erms", anyVendor, word},
    {0x00000007, 0, ebx, 10, "invpcid", anyVendor, word},
    {0x00000007, 0, ebx, 11, "rtm", anyVendor, word},
    {0x00000007, 0, ebx, 12, "cqm", anyVendor, word},
    {0x00000007, 0, ebx, 13, "zero_fcs_fds", anyVendor, word},
    {0x00000007, 0, ebx, 14, "mpx", anyVendor, word},
    {0x00000007, 0, ebx, 15, "rdt_a", anyVendor, word},
    {0x00000007, 0, ebx, 16, "avx512f", anyVendor, word},
    {0x00000007, 0, ebx, 17, "avx512dq", anyVendor, word},
    {0x00000007, 0, ebx, 18, "rdseed", anyVendor, word},
    {0x00000007, 0, ebx, 19, "adx", anyVendor, word},
    {0x00000007, 0, ebx, 20, "smap", anyVendor, word},
    {0x00000007, 0, ebx, 21, "avx512ifma", anyVendor, word},
    {0x00000007, 0, ebx, 23, "clflushopt", anyVendor, word},
    {0x00000007, 0, ebx, 24, "clwb", anyVendor, word},
    {0x00000007, 0, ebx, 25, "intel_pt", anyVendor, word},
    {0x00000007, 0, ebx, 26, "avx512pf", anyVendor, word},
    {0x00000007, 0, ebx, 27, "avx512er", anyVendor, word},
    {0x00000007, 0, ebx, 28, "avx512cd", anyVendor, word},
    {0x00000007, 0, ebx, 29, "sha_ni", anyVendor, word},
    {0x00000007, 0, ebx, 30, "avx512bw", anyVendor, word},
    {0x00000007, 0, ebx, 31, "avx512vl", anyVendor, word},
    // Leaf 7.0 ECX: kernel word 16.
    {0x00000007, 0, ecx, 0, "prefetchwt1", anyVendor, manual},
    {0x00000007, 0, ecx, 1, "avx512vbmi", anyVendor, word},
    {0x00000007, 0, ecx, 2, "umip", anyVendor, word},
    {0x00000007, 0, ecx, 3, "pku", anyVendor, word},
    {0x00000007, 0, ecx, 4, "ospke", anyVendor, word},
    {0x00000007, 0, ecx, 5, "waitpkg", anyVendor, word},
    {0x00000007, 0, ecx, 6, "avx512_vbmi2", anyVendor, word},
    {0x00000007, 0, ecx, 7, "shstk", anyVendor, word},
    {0x00000007, 0, ecx, 8, "gfni", anyVendor, word},
    {0x00000007, 0, ecx, 9, "vaes", anyVendor, word},
    {0x00000007, 0, ecx, 10, "vpclmulqdq", anyVendor, word},
    {0x00000007, 0, ecx, 11, "avx512_vnni", anyVendor, word},
    {0x00000007, 0, ecx, 12, "avx512_bitalg", anyVendor, word},
    {0x00000007, 0, ecx, 13, "tme", anyVendor, word},
    {0x00000007, 0, ecx, 14, "avx512_vpopcntdq", anyVendor, word},
    {0x00000007, 0, ecx, 16, "la57", anyVendor, word},
    {0x00000007, 0, ecx, 22, "rdpid", anyVendor, word},
    {0x00000007, 0, ecx, 23, "kl", anyVendor, manual},
    {0x00000007, 0, ecx, 24, "bus_lock_detect", anyVendor, word},
    {0x00000007, 0, ecx, 25, "cldemote", anyVendor, word},
    {0x00000007, 0, ecx, 27, "movdiri", anyVendor, word},
    {0x00000007, 0, ecx, 28, "movdir64b", anyVendor, word},
    {0x00000007, 0, ecx, 29, "enqcmd", anyVendor, word},
    {0x00000007, 0, ecx, 30, "sgx_lc", anyVendor, word},
    {0x00000007, 0, ecx, 31, "pks", anyVendor, manual},
    // Leaf 7.0 EDX: kernel word 18.
    {0x00000007, 0, edx, 1, "sgx_keys", anyVendor, manual},
    {0x00000007, 0, edx, 2, "avx512_4vnniw", anyVendor, word},
    {0x00000007, 0, edx, 3, "avx512_4fmaps", anyVendor, word},
    {0x00000007, 0, edx, 4, "fsrm", anyVendor, word},
    {0x00000007, 0, edx, 5, "uintr", anyVendor, manual},
    {0x00000007, 0, edx, 8, "avx512_vp2intersect", anyVendor, word},
    {0x00000007, 0, edx, 9, "srbds_ctrl", anyVendor, word},
    {0x00000007, 0, edx, 10, "md_clear", anyVendor, word},
    {0x00000007, 0, edx, 11, "rtm_always_abort", anyVendor, word},
    {0x00000007, 0, edx, 13, "tsx_force_abort", anyVendor, word},
    {0x00000007, 0, edx, 14, "serialize", anyVendor, word},
    {0x00000007, 0, edx, 15, "hybrid_cpu", anyVendor, word},
    {0x00000007, 0, edx, 16, "tsxldtrk", anyVendor, word},
    {0x00000007, 0, edx, 18, "pconfig", anyVendor, word},
    {0x00000007, 0, edx, 19, "arch_lbr", anyVendor, word},
    {0x00000007, 0, edx, 20, "ibt", anyVendor, word},
    {0x00000007, 0, edx, 22, "amx_bf16", anyVendor, word},
    {0x00000007, 0, edx, 23, "avx512_fp16", anyVendor, word},
    {0x00000007, 0, edx, 24, "amx_tile", anyVendor, word},
    {0x00000007, 0, edx, 25, "amx_int8", anyVendor, word},
    {0x00000007, 0, edx, 26, "spec_ctrl", anyVendor, word},
    {0x00000007, 0, edx, 27, "intel_stibp", anyVendor, word},
    {0x00000007, 0, edx, 28, "flush_l1d", anyVendor, word},
    {0x00000007, 0, edx, 29, "arch_capabilities", anyVendor, word},
    {0x00000007, 0, edx, 30, "core_capabilities", anyVendor, word},
    {0x00000007, 0, edx, 31, "spec_ctrl_ssbd", anyVendor, word},
    // Leaf 7.1 EAX: kernel word 12.
    {0x00000007, 1, eax, 0, "sha512", anyVendor, word},
    {0x00000007, 1, eax, 1, "sm3", anyVendor, word},
    {0x00000007, 1, eax, 2, "sm4", anyVendor, word},
    {0x00000007, 1, eax, 3, "rao_int", anyVendor, manual},
    {0x00000007, 1, eax, 4, "avx_vnni", anyVendor, word},
    {0x00000007, 1, eax, 5, "avx512_bf16", anyVendor, word},
    {0x00000007, 1, eax, 7, "cmpccxadd", anyVendor, word},
    {0x00000007, 1, eax, 8, "arch_perfmon_ext", anyVendor, word},
    {0x00000007, 1, eax, 10, "fzrm", anyVendor, word},
    {0x00000007, 1, eax, 11, "fsrs", anyVendor, word},
    {0x00000007, 1, eax, 12, "fsrc", anyVendor, word},
    {0x00000007, 1, eax, 17, "fred", anyVendor, word},
    {0x00000007, 1, eax, 18, "lkgs", anyVendor, word},
    {0x00000007, 1, eax, 19, "wrmsrns", anyVendor, word},
    {0x00000007, 1, eax, 21, "amx_fp16", anyVendor, word},
    {0x00000007, 1, eax, 22, "hreset", anyVendor, manual},
    {0x00000007, 1, eax, 23, "avx_ifma", anyVendor, word},
    {0x00000007, 1, eax, 26, "lam", anyVendor, word},
    {0x00000007, 1, eax, 27, "msrlist", anyVendor, manual},
    {0x00000007, 1, eax, 31, "movrs", anyVendor, word},
    // Leaf 7.1 EDX: the kernel reads APX alone.
    {0x00000007, 1, edx, 4, "avx_vnni_int8", anyVendor, manual},
    {0x00000007, 1, edx, 5, "avx_ne_convert", anyVendor, manual},
    {0x00000007, 1, edx, 8, "amx_complex", anyVendor, manual},
    {0x00000007, 1, edx, 10, "avx_vnni_int16", anyVendor, manual},
    // AMD has the same instructions at 0x80000021 EAX bit 20.
    {0x00000007, 1, edx, 14, "prefetchi", notAmd, manual},
    {0x00000007, 1, edx, 17, "uiret_uif", anyVendor, manual},
    {0x00000007, 1, edx, 18, "cet_sss", anyVendor, manual},
    {0x00000007, 1, edx, 19, "avx10", anyVendor, manual},
    {0x00000007, 1, edx, 21, "apx", anyVendor, scattered},
    // Leaf 0xD.1 EAX: kernel word 10.
    {0x0000000D, 1, eax, 0, "xsaveopt", anyVendor, word},
    {0x0000000D, 1, eax, 1, "xsavec", anyVendor, word},
    {0x0000000D, 1, eax, 2, "xgetbv1", anyVendor, word},
    {0x0000000D, 1, eax, 3, "xsaves", anyVendor, word},
    {0x0000000D, 1, eax, 4, "xfd", anyVendor, word},
    // Leaf 0x14.0 EBX, Intel Processor Trace: no kernel features.
    {0x00000014, 0, ebx, 0, "cr3_filtering", notAmd, manual},
    {0x00000014, 0, ebx, 1, "psb_cyc", notAmd, manual},
    {0x00000014, 0, ebx, 2, "ip_filtering", notAmd, manual},
    {0x00000014, 0, ebx, 3, "mtc", notAmd, manual},
    {0x00000014, 0, ebx, 4, "ptwrite", notAmd, manual},
    {0x00000014, 0, ebx, 5, "power_event_trace", notAmd, manual},
    {0x00000014, 0, ebx, 6, "psb_pmi_preservation", notAmd, manual},
    {0x00000014, 0, ebx, 7, "event_trace", notAmd, manual},
    {0x00000014, 0, ebx, 8, "tnt_disable", notAmd, manual},
    // Leaf 0x19 EBX, Key Locker: no kernel features.
    {0x00000019, 0, ebx, 0, "aeskle", notAmd, manual},
    {0x00000019, 0, ebx, 2, "wide_kl", notAmd, manual},
    {0x00000019, 0, ebx, 4, "iwkey_backup", notAmd, manual},
    // 0x80000001 ECX: kernel word 6. Intel defines bits 0, 5 and 8 alone.
    {0x80000001, 0, ecx, 0, "lahf_lm", anyVendor, word},
    {0x80000001, 0, ecx, 1, "cmp_legacy", notIntel, word},
    {0x80000001, 0, ecx, 2, "svm", notIntel, word},
    {0x80000001, 0, ecx, 3, "extapic", notIntel, word},
    {0x80000001, 0, ecx, 4, "cr8_legacy", notIntel, word},
    {0x80000001, 0, ecx, 5, "abm", anyVendor, word},
    {0x80000001, 0, ecx, 6, "sse4a", notIntel, word},
    {0x80000001, 0, ecx, 7, "misalignsse", notIntel, word},
    {0x80000001, 0, ecx, 8, "3dnowprefetch", anyVendor, word},
    {0x80000001, 0, ecx, 9, "osvw", notIntel, word},
    {0x80000001, 0, ecx, 10, "ibs", notIntel, word},
    {0x80000001, 0, ecx, 11, "xop", notIntel, word},
    {0x80000001, 0, ecx, 12, "skinit", notIntel, word},
    {0x80000001, 0, ecx, 13, "wdt", notIntel, word},
    {0x80000001, 0, ecx, 15, "lwp", notIntel, word},
    {0x80000001, 0, ecx, 16, "fma4", notIntel, word},
    {0x80000001, 0, ecx, 17, "tce", notIntel, word},
    {0x80000001, 0, ecx, 19, "nodeid_msr", notIntel, word},
    {0x80000001, 0, ecx, 21, "tbm", notIntel, word},
    {0x80000001, 0, ecx, 22, "topoext", notIntel, word},
    {0x80000001, 0, ecx, 23, "perfctr_core", notIntel, word},
    {0x80000001, 0, ecx, 24, "perfctr_nb", notIntel, word},
    {0x80000001, 0, ecx, 26, "bpext", notIntel, word},
    {0x80000001, 0, ecx, 27, "ptsc", notIntel, word},
    {0x80000001, 0, ecx, 28, "perfctr_llc", notIntel, word},
    {0x80000001, 0, ecx, 29, "mwaitx", notIntel, word},
    // 0x80000001 EDX: kernel word 1. AMD repeats leaf 1's EDX bits in the
    // others, which are leaf 1's features and named there. Intel defines
    // bits 11, 20, 26, 27 and 29 alone.
    {0x80000001, 0, edx, 11, "syscall", anyVendor, word},
    {0x80000001, 0, edx, 19, "mp", notIntel, word},
    {0x80000001, 0, edx, 20, "nx", anyVendor, word},
    {0x80000001, 0, edx, 22, "mmxext", notIntel, word},
    // Cyrix's extended MMX, where AMD repeats FXSR (the kernel's cyrix.c).
    {0x80000001, 0, edx, 24, "cxmmx", cyrix, scattered},
    {0x80000001, 0, edx, 25, "fxsr_opt", notIntel, word},
    {0x80000001, 0, edx, 26, "pdpe1gb", anyVendor, word},
    {0x80000001, 0, edx, 27, "rdtscp", anyVendor, word},
    {0x80000001, 0, edx, 29, "lm", anyVendor, word},
    {0x80000001, 0, edx, 30, "3dnowext", notIntel, word},
    {0x80000001, 0, edx, 31, "3dnow", notIntel, word},
    // 0x80000007 EBX, RAS: kernel word 17.
    {0x80000007, 0, ebx, 0, "overflow_recov", amdHygon, word},
    {0x80000007, 0, ebx, 1, "succor", amdHygon, word},
    {0x80000007, 0, ebx, 2, "hwa", amdHygon, manual},
    {0x80000007, 0, ebx, 3, "smca", amdHygon, word},
    // 0x80000007 EDX, power management: Intel defines the invariant
    // counter alone, whose kernel flags (constant_tsc, nonstop_tsc) are
    // synthetic.
    {0x80000007, 0, edx, 0, "ts", amdHygon, manual},
    {0x80000007, 0, edx, 1, "fid", amdHygon, manual},
    {0x80000007, 0, edx, 2, "vid", amdHygon, manual},
    {0x80000007, 0, edx, 3, "ttp", amdHygon, manual},
    {0x80000007, 0, edx, 4, "htc", amdHygon, manual},
    {0x80000007, 0, edx, 5, "stc", amdHygon, manual},
    {0x80000007, 0, edx, 6, "100mhzsteps", amdHygon, manual},
    {0x80000007, 0, edx, 7, "hw_pstate", amdHygon, scattered},
    {0x80000007, 0, edx, 8, "tsc_invariant", anyVendor, manual},
    {0x80000007, 0, edx, 9, "cpb", amdHygon, scattered},
    {0x80000007, 0, edx, 10, "eff_freq_ro", amdHygon, manual},
    {0x80000007, 0, edx, 11, "proc_feedback", amdHygon, scattered},
    {0x80000007, 0, edx, 12, "acc_power", amdHygon, scattered},
    {0x80000007, 0, edx, 13, "connected_standby", amdHygon, manual},
    {0x80000007, 0, edx, 14, "rapl", amdHygon, scattered},
    {0x80000007, 0, edx, 15, "amd_fast_cppc", amdHygon, scattered},
    // 0x80000008 EBX: kernel word 13. Intel defines WBNOINVD alone.
    {0x80000008, 0, ebx, 0, "clzero", amdHygon, word},
    {0x80000008, 0, ebx, 1, "irperf", amdHygon, word},
    {0x80000008, 0, ebx, 2, "xsaveerptr", amdHygon, word},
    {0x80000008, 0, ebx, 3, "invlpgb", amdHygon, manual},
    {0x80000008, 0, ebx, 4, "rdpru", amdHygon, word},
    {0x80000008, 0, ebx, 6, "mba", amdHygon, scattered},
    {0x80000008, 0, ebx, 8, "mcommit", amdHygon, manual},
    {0x80000008, 0, ebx, 9, "wbnoinvd", anyVendor, word},
    {0x80000008, 0, ebx, 12, "amd_ibpb", amdHygon, word},
    {0x80000008, 0, ebx, 13, "int_wbinvd", amdHygon, manual},
    {0x80000008, 0, ebx, 14, "amd_ibrs", amdHygon, word},
    {0x80000008, 0, ebx, 15, "amd_stibp", amdHygon, word},
    {0x80000008, 0, ebx, 17, "amd_stibp_always_on", amdHygon, word},
    {0x80000008, 0, ebx, 18, "ibrs_preferred", amdHygon, manual},
    {0x80000008, 0, ebx, 19, "ibrs_same_mode", amdHygon, manual},
    {0x80000008, 0, ebx, 20, "efer_lmsle_unsupported", amdHygon, manual},
    {0x80000008, 0, ebx, 23, "amd_ppin", amdHygon, word},
    {0x80000008, 0, ebx, 24, "amd_ssbd", amdHygon, word},
    {0x80000008, 0, ebx, 25, "virt_ssbd", amdHygon, word},
    {0x80000008, 0, ebx, 26, "amd_ssb_no", amdHygon, word},
    {0x80000008, 0, ebx, 27, "cppc", amdHygon, word},
    {0x80000008, 0, ebx, 28, "amd_psfd", amdHygon, word},
    {0x80000008, 0, ebx, 29, "btc_no", amdHygon, word},
    {0x80000008, 0, ebx, 30, "amd_ibpb_ret", amdHygon, word},
    {0x80000008, 0, ebx, 31, "brs", amdHygon, word},
    // 0x8000000A EDX, SVM: kernel word 15.
    {0x8000000A, 0, edx, 0, "npt", amdHygon, word},
    {0x8000000A, 0, edx, 1, "lbrv", amdHygon, word},
    {0x8000000A, 0, edx, 2, "svm_lock", amdHygon, word},
    {0x8000000A, 0, edx, 3, "nrip_save", amdHygon, word},
    {0x8000000A, 0, edx, 4, "tsc_scale", amdHygon, word},
    {0x8000000A, 0, edx, 5, "vmcb_clean", amdHygon, word},
    {0x8000000A, 0, edx, 6, "flushbyasid", amdHygon, word},
    {0x8000000A, 0, edx, 7, "decodeassists", amdHygon, word},
    {0x8000000A, 0, edx, 10, "pausefilter", amdHygon, word},
    {0x8000000A, 0, edx, 12, "pfthreshold", amdHygon, word},
    {0x8000000A, 0, edx, 13, "avic", amdHygon, word},
    {0x8000000A, 0, edx, 15, "v_vmsave_vmload", amdHygon, word},
    {0x8000000A, 0, edx, 16, "vgif", amdHygon, word},
    {0x8000000A, 0, edx, 17, "gmet", amdHygon, manual},
    {0x8000000A, 0, edx, 18, "x2avic", amdHygon, word},
    {0x8000000A, 0, edx, 19, "sss_check", amdHygon, manual},
    {0x8000000A, 0, edx, 20, "v_spec_ctrl", amdHygon, word},
    {0x8000000A, 0, edx, 21, "rogpt", amdHygon, manual},
    {0x8000000A, 0, edx, 23, "host_mce_override", amdHygon, manual},
    {0x8000000A, 0, edx, 24, "tlbi_ctl", amdHygon, manual},
    {0x8000000A, 0, edx, 25, "vnmi", amdHygon, word},
    {0x8000000A, 0, edx, 26, "ibs_virt", amdHygon, manual},
    {0x8000000A, 0, edx, 28, "svme_addr_chk", amdHygon, word},
    {0x8000000A, 0, edx, 30, "idle_hlt", amdHygon, word},
    // 0x8000001F EAX, memory encryption: kernel word 19.
    {0x8000001F, 0, eax, 0, "sme", amdHygon, word},
    {0x8000001F, 0, eax, 1, "sev", amdHygon, word},
    {0x8000001F, 0, eax, 2, "vm_page_flush", amdHygon, word},
    {0x8000001F, 0, eax, 3, "sev_es", amdHygon, word},
    {0x8000001F, 0, eax, 4, "sev_snp", amdHygon, word},
    {0x8000001F, 0, eax, 5, "vmpl", amdHygon, manual},
    {0x8000001F, 0, eax, 6, "rmpquery", amdHygon, manual},
    {0x8000001F, 0, eax, 8, "secure_tsc", amdHygon, manual},
    {0x8000001F, 0, eax, 9, "v_tsc_aux", amdHygon, word},
    {0x8000001F, 0, eax, 10, "sme_coherent", amdHygon, word},
    {0x8000001F, 0, eax, 14, "debug_swap", amdHygon, word},
    {0x8000001F, 0, eax, 21, "rmpread", amdHygon, word},
    {0x8000001F, 0, eax, 23, "segmented_rmp", amdHygon, word},
    {0x8000001F, 0, eax, 28, "svsm", amdHygon, word},
    {0x8000001F, 0, eax, 30, "hv_inuse_wr_allowed", amdHygon, word},
    // 0x80000021 EAX, extended features 2: kernel word 20.
    {0x80000021, 0, eax, 0, "no_nested_data_bp", amdHygon, word},
    {0x80000021, 0, eax, 1, "wrmsr_xx_base_ns", amdHygon, word},
    {0x80000021, 0, eax, 2, "lfence_rdtsc", amdHygon, word},
    {0x80000021, 0, eax, 3, "smm_pg_cfg_lock", amdHygon, manual},
    {0x80000021, 0, eax, 5, "verw_clear", amdHygon, word},
    {0x80000021, 0, eax, 6, "null_sel_clr_base", amdHygon, word},
    {0x80000021, 0, eax, 7, "upper_address_ignore", amdHygon, manual},
    {0x80000021, 0, eax, 8, "autoibrs", amdHygon, word},
    {0x80000021, 0, eax, 9, "no_smm_ctl_msr", amdHygon, word},
    {0x80000021, 0, eax, 13, "prefetch_ctl_msr", amdHygon, manual},
    {0x80000021, 0, eax, 17, "cpuid_user_dis", amdHygon, manual},
    // Intel has the same instructions at 7.1 EDX bit 14.
    {0x80000021, 0, eax, 20, "prefetchi", amdHygon, manual},
    {0x80000021, 0, eax, 22, "amd_workload_class", amdHygon, scattered},
    {0x80000021, 0, eax, 27, "sbpb", amdHygon, word},
    {0x80000021, 0, eax, 28, "ibpb_brtype", amdHygon, word},
    {0x80000021, 0, eax, 29, "srso_no", amdHygon, word},
    {0x80000021, 0, eax, 30, "srso_user_kernel_no", amdHygon, word},
    {0x80000021, 0, eax, 31, "srso_bp_spec_reduce", amdHygon, word},
    // 0xC0000001 EDX, PadLock: kernel word 5.
    {0xC0000001, 0, edx, 2, "rng", centaurZhaoxin, word},
    {0xC0000001, 0, edx, 3, "rng_en", centaurZhaoxin, word},
    {0xC0000001, 0, edx, 6, "ace", centaurZhaoxin, word},
    {0xC0000001, 0, edx, 7, "ace_en", centaurZhaoxin, word},
    {0xC0000001, 0, edx, 8, "ace2", centaurZhaoxin, word},
    {0xC0000001, 0, edx, 9, "ace2_en", centaurZhaoxin, word},
    {0xC0000001, 0, edx, 10, "phe", centaurZhaoxin, word},
    {0xC0000001, 0, edx, 11, "phe_en", centaurZhaoxin, word},
    {0xC0000001, 0, edx, 12, "pmm", centaurZhaoxin, word},
    {0xC0000001, 0, edx, 13, "pmm_en", centaurZhaoxin, word},
};

bool sameIgnoringCase(const char* left, const std::string& right) {
    size_t at = 0;
    for (; left[at] != '\0' && at < right.size(); ++at) {
        if (tolower(static_cast<unsigned char>(left[at])) !=
            tolower(static_cast<unsigned char>(right[at]))) {
            return false;
        }
    }
    return left[at] == '\0' && at == right.size();
}

// Leaf 7 counts its further sub-leaves in sub-leaf 0's EAX.
bool subLeafReported(const RecordedProcessor& processor, uint32_t leaf, uint32_t subLeaf) {
    return leaf != 7 || subLeaf == 0 || listedSubLeaf(processor, leaf, subLeaf) != nullptr;
}

}  // namespace

FeatureTable featureBits() {
    return {table, sizeof table / sizeof table[0]};
}

const FeatureBit* findFeature(const std::string& name) {
    for (const FeatureBit& row : table) {
        if (sameIgnoringCase(row.name, name)) {
            return &row;
        }
    }
    return nullptr;
}

const char* registerName(Register name) {
    switch (name) {
        case Register::eax:
            return "EAX";
        case Register::ebx:
            return "EBX";
        case Register::ecx:
            return "ECX";
        case Register::edx:
            return "EDX";
    }
    return "";
}

std::vector<std::string> decodeFeatures(const RecordedProcessor& processor) {
    const VendorSet vendor = vendorSetOf(vendorOf(processor));
    std::vector<std::string> features;
    for (const FeatureBit& row : table) {
        if ((row.vendors & vendor) == 0 || !subLeafReported(processor, row.leaf, row.subLeaf) ||
            !bitSet(processor, row.leaf, row.subLeaf, row.reg, row.bit)) {
            continue;
        }
        // A name's second row is for other vendors than its first (the table's
        // test holds it so): one processor sets it once.
        features.emplace_back(row.name);
    }
    return features;
}

}  // namespace tarvix::detail
