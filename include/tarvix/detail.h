/*
 * tarvix detail: everything a processor's identification leaves say, from
 * a program: every feature flag (as tarvix-info --detail names them), what
 * the operating system enables of them, the x86-64 level, hypervisors,
 * caches, topology, microarchitecture, vendor and signature. For this
 * processor, read once on first use, or for one recorded in a dump.
 *
 * The library libtarvix-detail.so.1 (tarvix-detail.dll) needs only the C
 * runtime, prints nothing and reads no file but a dump the caller names.
 * Every call may come from any thread.
 *
 * Structs that the library fills carry their size in their first field:
 * set it to sizeof the struct before the call. A later version of the
 * library adds fields at the end only and fills no more than the size says,
 * so a host built against this header keeps working.
 */
#ifndef TARVIX_DETAIL_H
#define TARVIX_DETAIL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(TARVIX_BUILDING_LIBRARY)
#    define TARVIX_DETAIL_API
#  else
#    define TARVIX_DETAIL_API __declspec(dllimport)
#  endif
#else
#  if defined(TARVIX_BUILDING_LIBRARY)
#    define TARVIX_DETAIL_API __attribute__((visibility("default")))
#  else
#    define TARVIX_DETAIL_API
#  endif
#endif

/* C99's inline, which Microsoft's own C compiler spells __inline. */
#if defined(_MSC_VER) && !defined(__cplusplus) && !defined(__clang__)
#  define TARVIX_DETAIL_INLINE static __inline
#else
#  define TARVIX_DETAIL_INLINE static inline
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A processor's decoded leaves; opaque. */
typedef struct tarvix_detail tarvix_detail;

/* What a call that can fail returns. */
enum {
    TARVIX_OK = 0,
    TARVIX_ERROR_ARGUMENT = 1,   /* a null pointer, a struct size too small, an index out of range */
    TARVIX_ERROR_OPEN = 2,       /* the dump cannot be opened (missing, not permitted, too large) */
    TARVIX_ERROR_DIRECTORY = 3,  /* the path names a directory */
    TARVIX_ERROR_READ = 4,       /* reading the dump failed before its end */
    TARVIX_ERROR_DAMAGED = 5,    /* the text is no dump, or a damaged one */
    TARVIX_ERROR_MEMORY = 6      /* no memory for the loaded dump */
};

/* A short constant text for a status ("a damaged dump"); NULL for a
 * number that is none. */
TARVIX_DETAIL_API const char* tarvix_status_text(int status);

/* This processor, read on the first call (the leaves its decoding looks up,
 * XCR0; no clock) and the same answer after; NULL only if it cannot be read
 * (no identification instruction). Never freed. Its counts of every CPU (topology, core types,
 * caches) are read once more, on each CPU, by the first call that asks. */
TARVIX_DETAIL_API const tarvix_detail* tarvix_detail_this(void);

/* A processor recorded in a dump (any format tarvix-info --load reads; its
 * first processor). NULL on error, with the reason in message ("FILE:LINE:
 * what", as tarvix-info --load says it; cut to size, always terminated when
 * size > 0; message may be NULL when size is 0). Free it with
 * tarvix_detail_free. */
TARVIX_DETAIL_API tarvix_detail* tarvix_detail_load(const char* path, char* message, size_t size);

/* The same, returning a TARVIX_ status and the processor in *detail (NULL
 * on error). */
TARVIX_DETAIL_API int tarvix_detail_read_file(const char* path, tarvix_detail** detail,
                                              char* message, size_t size);

/* From length bytes of dump text in memory (no NUL needed; one in the text
 * is damage); name stands for the text in messages (NULL: "text"). */
TARVIX_DETAIL_API int tarvix_detail_read_text(const char* text, size_t length, const char* name,
                                              tarvix_detail** detail, char* message, size_t size);

/* Frees a loaded processor; NULL and tarvix_detail_this()'s are left alone. */
TARVIX_DETAIL_API void tarvix_detail_free(tarvix_detail* detail);

/* Features are numbered 0 .. count-1, the same in every process of this
 * library's version; look a number up by name once, then ask has(). */
TARVIX_DETAIL_API int tarvix_feature_count(void);
/* Its --detail name ("avx2"); NULL out of range. */
TARVIX_DETAIL_API const char* tarvix_feature_name(int feature);
/* Any case, names and aliases; -1 for a name that is none (or NULL). */
TARVIX_DETAIL_API int tarvix_feature_from_name(const char* name);

/* 1: the processor has the feature and the operating system enables its
 * register state (usable); 0: not, and also for a NULL detail or a feature
 * out of range, so that a dispatch never takes a path on a bad question. */
TARVIX_DETAIL_API int tarvix_detail_has(const tarvix_detail* d, int feature);
/* 1: the CPUID bit alone; exactly --detail's "features" for a dump. 0 as
 * above otherwise. */
TARVIX_DETAIL_API int tarvix_detail_has_cpu(const tarvix_detail* d, int feature);

/* Since 1.1: has() and has_cpu() as a read in the host's own code, for a
 * dispatch in a hot loop (a call costs more than the bit test it makes):
 * the features as bit arrays, feature f bit f % 64 of word f / 64, as long
 * as the detail lives (this processor's always). Fill it once, starting
 * from {sizeof words}: after a failed fill the inline tests below answer 0
 * for every feature, as tarvix_detail_has does for a NULL detail. */
typedef struct tarvix_feature_words {
    uint32_t size;           /* sizeof(tarvix_feature_words), set by the caller */
    uint32_t feature_count;  /* tarvix_feature_count(): the bits there are */
    const uint64_t* usable;  /* (feature_count + 63) / 64 words: what has() answers */
    const uint64_t* cpu;     /* the same for has_cpu() */
} tarvix_feature_words;
TARVIX_DETAIL_API int tarvix_detail_feature_words(const tarvix_detail* d, tarvix_feature_words* out);

/* tarvix_detail_has(d, feature) over d's words, inline; words not NULL. */
TARVIX_DETAIL_INLINE int tarvix_words_has(const tarvix_feature_words* words, int feature) {
    const unsigned number = (unsigned)feature;
    return number < words->feature_count && ((words->usable[number / 64] >> (number % 64)) & 1u) != 0;
}
/* tarvix_detail_has_cpu(d, feature), the same way. */
TARVIX_DETAIL_INLINE int tarvix_words_has_cpu(const tarvix_feature_words* words, int feature) {
    const unsigned number = (unsigned)feature;
    return number < words->feature_count && ((words->cpu[number / 64] >> (number % 64)) & 1u) != 0;
}

/* "x86-64", "x86-64-v2", "x86-64-v3", "x86-64-v4"; NULL without long
 * mode or for a NULL detail. */
TARVIX_DETAIL_API const char* tarvix_detail_level(const tarvix_detail* d);
/* The core's name as its vendor names it ("Zen 3"); NULL when unknown. */
TARVIX_DETAIL_API const char* tarvix_detail_microarchitecture(const tarvix_detail* d);

/* Since 1.1: the product's codename ("Raptor Lake-S", "Granite Ridge")
 * beside its core's; NULL when unknown. */
TARVIX_DETAIL_API const char* tarvix_detail_codename(const tarvix_detail* d);
/* Since 1.1: leaves 0x80000002-4's text up to its first NUL, blanks kept,
 * as the first library's brandString holds it; NULL when the processor
 * states none. */
TARVIX_DETAIL_API const char* tarvix_detail_brand_string(const tarvix_detail* d);

/* Leaf 0's vendor text and leaf 1's signature. */
typedef struct tarvix_signature {
    uint32_t size;       /* sizeof(tarvix_signature), set by the caller */
    char vendor[13];     /* "GenuineIntel"; empty without leaf 0 */
    uint32_t family;     /* extended family folded in; 0 without leaf 1 */
    uint32_t model;      /* extended model folded in */
    uint32_t stepping;
    uint32_t max_leaf;           /* leaf 0's EAX */
    uint32_t max_extended_leaf;  /* leaf 0x80000000's EAX; 0 without */
} tarvix_signature;
TARVIX_DETAIL_API int tarvix_detail_signature(const tarvix_detail* d, tarvix_signature* out);

/* What the operating system enables. Live, XCR0 as XGETBV reads it when
 * OSXSAVE allows; from a dump, OSXSAVE as recorded stands for the states
 * (a dump holds no XCR0). */
typedef struct tarvix_os_state {
    uint32_t size;        /* sizeof(tarvix_os_state), set by the caller */
    uint32_t xcr0_known;  /* 1 for a live reading with OSXSAVE */
    uint64_t xcr0;        /* 0 unless known */
    uint32_t osxsave;     /* leaf 1 ECX bit 27: the system uses XSAVE */
} tarvix_os_state;
TARVIX_DETAIL_API int tarvix_detail_os_state(const tarvix_detail* d, tarvix_os_state* out);

/* The hypervisor signatures at 0x40000000, 0x40000100, ...; none unless
 * leaf 1 says a hypervisor runs the processor. */
typedef struct tarvix_hypervisor {
    uint32_t size;        /* sizeof(tarvix_hypervisor), set by the caller */
    char signature[13];   /* EBX, ECX, EDX as text, NULs dropped */
    const char* name;     /* "KVM", ...; NULL for a signature nobody documents */
    uint32_t base_leaf;   /* 0x40000000, 0x40000100, ... */
    uint32_t max_leaf;    /* the base leaf's EAX */
} tarvix_hypervisor;
TARVIX_DETAIL_API int tarvix_detail_hypervisor_count(const tarvix_detail* d);
TARVIX_DETAIL_API int tarvix_detail_hypervisor(const tarvix_detail* d, int index,
                                               tarvix_hypervisor* out);

enum { TARVIX_CACHE_DATA = 1, TARVIX_CACHE_INSTRUCTION = 2, TARVIX_CACHE_UNIFIED = 3 };
/* Every distinct cache of the CPUs read (as tarvix_topology reads them:
 * both kinds of core of a hybrid processor), by level, data before
 * instruction; a shared one once. */
typedef struct tarvix_cache {
    uint32_t size;        /* sizeof(tarvix_cache), set by the caller */
    uint32_t level;       /* 1 to 4 */
    uint32_t type;        /* TARVIX_CACHE_ */
    uint32_t size_kib;
    uint32_t ways;        /* 0: fully associative */
    uint32_t line_bytes;
    uint32_t shared_by;   /* logical processors sharing it; 0 where the leaf does not say */
    /* Added after the first version, counted from the CPUs' APIC IDs and
     * 0 where the topology is not (or the leaf gives no sharing): */
    uint32_t instances;
    uint32_t cpus_per_instance;  /* the most CPUs read in one instance */
} tarvix_cache;
TARVIX_DETAIL_API int tarvix_detail_cache_count(const tarvix_detail* d);
TARVIX_DETAIL_API int tarvix_detail_cache(const tarvix_detail* d, int index, tarvix_cache* out);

/* The package, as tarvix-info --detail counts it: from the APIC IDs of
 * every CPU read (every CPU of a dump; live, every CPU this process may run
 * on, read on the first call that needs them), or, with fewer than two CPUs
 * placed, as the first CPU's leaves report it. The most any core or package
 * holds of the CPUs read. */
typedef struct tarvix_topology {
    uint32_t size;        /* sizeof(tarvix_topology), set by the caller */
    uint32_t threads_per_core;
    uint32_t cores_per_package;
    uint32_t logical_per_package;
    /* Added after the first version: */
    uint32_t counted_from_cpus;  /* 1: from the CPUs' APIC IDs; 0: the first CPU's leaves */
    uint32_t cpus_read;          /* the CPUs read, counted or not */
    uint32_t packages;           /* counted from CPUs; 0 otherwise */
    uint32_t dies;               /* 0 also where the leaves report no die level */
    uint32_t modules;            /* 0 also where they report no module level */
    uint32_t cores;              /* in every package; 0 unless counted from CPUs */
    uint32_t complexes;          /* AMD's core complexes (CCX), as dies */
    uint32_t complexes_per_package;  /* counted or from the leaves; 0 where not known */
} tarvix_topology;
TARVIX_DETAIL_API int tarvix_detail_topology(const tarvix_detail* d, tarvix_topology* out);

/* The identification leaves as read (this processor: those its decoding
 * looks up, which decode as the whole processor does) or recorded (a dump's
 * first processor: all of them), by leaf, then sub-leaf: what a program
 * needs to save the processor as a dump of its own; tarvix-info --save
 * saves every leaf. */
typedef struct tarvix_leaf {
    uint32_t size;        /* sizeof(tarvix_leaf), set by the caller */
    uint32_t leaf;
    uint32_t sub_leaf;
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
} tarvix_leaf;
TARVIX_DETAIL_API int tarvix_detail_leaf_count(const tarvix_detail* d);
TARVIX_DETAIL_API int tarvix_detail_leaf(const tarvix_detail* d, int index, tarvix_leaf* out);

/* Since 1.1, all that follows. A flag field is 1 or 0; a
 * number the processor does not state is 0, as its leaves say so. */

/* AVX10's version and vector lengths (leaf 0x24 sub-leaf 0). */
typedef struct tarvix_avx10 {
    uint32_t size;              /* sizeof(tarvix_avx10), set by the caller */
    uint32_t present;           /* AVX10 set (leaf 7.1 EDX bit 19) and leaf 0x24 reported; else all 0 */
    uint32_t version;           /* EBX[7:0] */
    uint32_t vector_128;        /* EBX bits 16, 17, 18 */
    uint32_t vector_256;
    uint32_t vector_512;
    uint32_t highest_sub_leaf;  /* EAX, as the processor answers it */
    uint32_t unknown_version;   /* version 0: implausible */
    uint32_t extra_sub_leaves;  /* sub-leaves beyond the documented: implausible */
} tarvix_avx10;
TARVIX_DETAIL_API int tarvix_detail_avx10(const tarvix_detail* d, tarvix_avx10* out);

/* AMX's tile unit (leaves 0x1D and 0x1E); its palettes one by one below. */
typedef struct tarvix_amx {
    uint32_t size;                   /* sizeof(tarvix_amx), set by the caller */
    uint32_t present;                /* AMX-TILE set (leaf 7 EDX bit 24) and leaf 0x1D reported; else all 0 */
    uint32_t highest_palette;        /* 0x1D.0 EAX */
    uint32_t extra_palettes;         /* palettes beyond the documented: implausible */
    uint32_t tmul_reported;          /* leaf 0x1E */
    uint32_t max_k;                  /* 0x1E.0 EBX[7:0], rows or columns */
    uint32_t max_n;                  /* EBX[23:8], column bytes */
    uint32_t highest_tmul_sub_leaf;  /* 0x1E.0 EAX */
    uint32_t extra_tmul_sub_leaves;  /* beyond the documented: implausible */
    uint32_t data_types_reported;    /* 0x1E.1 listed and recorded */
    uint32_t data_types;             /* 0x1E.1 EAX, a bit each (amx_int8 ...) */
} tarvix_amx;
TARVIX_DETAIL_API int tarvix_detail_amx(const tarvix_detail* d, tarvix_amx* out);

/* One palette of leaf 0x1D (its sub-leaf id), in order. */
typedef struct tarvix_amx_palette {
    uint32_t size;              /* sizeof(tarvix_amx_palette), set by the caller */
    uint32_t id;
    uint32_t total_tile_bytes;  /* EAX[15:0] */
    uint32_t bytes_per_tile;    /* EAX[31:16] */
    uint32_t bytes_per_row;     /* EBX[15:0] */
    uint32_t tiles;             /* EBX[31:16] */
    uint32_t max_rows;          /* ECX[15:0] */
    uint32_t inconsistent;      /* a zero, or sizes that do not multiply out: implausible */
} tarvix_amx_palette;
TARVIX_DETAIL_API int tarvix_detail_amx_palette_count(const tarvix_detail* d);
TARVIX_DETAIL_API int tarvix_detail_amx_palette(const tarvix_detail* d, int index,
                                                tarvix_amx_palette* out);

/* The states Linux makes a process ask for (AMX's tile data, XCR0 bit
 * 18), as the kernel answers for this process at the call (a state granted
 * after the first call shows); never known for a dump. */
typedef struct tarvix_state_permissions {
    uint32_t size;         /* sizeof(tarvix_state_permissions), set by the caller */
    uint32_t known;        /* 1 where the kernel answered */
    uint64_t permitted;    /* those this process has (ARCH_GET_XCOMP_PERM) */
    uint64_t requestable;  /* those it may ask for (ARCH_GET_XCOMP_SUPP) */
} tarvix_state_permissions;
TARVIX_DETAIL_API int tarvix_detail_state_permissions(const tarvix_detail* d,
                                                      tarvix_state_permissions* out);

/* The clocks the processor states: leaf 0x16 (MHz), leaf 0x15 (the time
 * stamp counter runs at the crystal's times numerator / denominator), and
 * the brand string's "@ 3.70GHz". */
typedef struct tarvix_frequencies {
    uint32_t size;             /* sizeof(tarvix_frequencies), set by the caller */
    uint32_t base_mhz;         /* 0x16 EAX[15:0] */
    uint32_t max_mhz;          /* 0x16 EBX[15:0] */
    uint32_t bus_mhz;          /* 0x16 ECX[15:0], the reference clock */
    uint32_t tsc_numerator;    /* 0x15 EBX */
    uint32_t tsc_denominator;  /* 0x15 EAX */
    uint32_t nominal_crystal;  /* crystal_hz from the Intel SDM's table, 0x15 ECX being 0 */
    uint32_t brand_mhz;
    uint64_t crystal_hz;       /* 0x15 ECX, or the nominal one */
    uint64_t tsc_hz;           /* the crystal times the ratio, when all are stated */
} tarvix_frequencies;
TARVIX_DETAIL_API int tarvix_detail_frequencies(const tarvix_detail* d, tarvix_frequencies* out);

/* SGX's enclaves (leaf 0x12 sub-leaves 0 and 1). */
typedef struct tarvix_sgx {
    uint32_t size;                 /* sizeof(tarvix_sgx), set by the caller */
    uint32_t present;              /* SGX set (leaf 7 EBX bit 2) and leaf 0x12 reported; else all 0 */
    uint32_t sgx1;                 /* 0x12.0 EAX bit 0 */
    uint32_t sgx2;                 /* EAX bit 1 */
    uint32_t max_enclave_bits_32;  /* EDX[7:0]: enclaves up to 2^n bytes outside 64-bit mode */
    uint32_t max_enclave_bits_64;  /* EDX[15:8]: in 64-bit mode */
    uint32_t implausible_size;     /* an exponent beyond its mode's address width */
    uint32_t attributes_reported;  /* sub-leaf 1 */
    uint64_t attributes;           /* 0x12.1 EBX:EAX, the SECS.ATTRIBUTES that may be set */
    uint64_t xfrm;                 /* EDX:ECX, the XSAVE features an enclave may use */
} tarvix_sgx;
TARVIX_DETAIL_API int tarvix_detail_sgx(const tarvix_detail* d, tarvix_sgx* out);

/* CET: its halves, and the states XSAVES saves for them (leaf 0xD.1 ECX). */
typedef struct tarvix_cet {
    uint32_t size;                      /* sizeof(tarvix_cet), set by the caller */
    uint32_t shadow_stack;              /* shstk */
    uint32_t indirect_branch_tracking;  /* ibt */
    uint32_t user_state;                /* CET_U, ECX bit 11 */
    uint32_t supervisor_state;          /* CET_S, ECX bit 12 */
} tarvix_cet;
TARVIX_DETAIL_API int tarvix_detail_cet(const tarvix_detail* d, tarvix_cet* out);

/* The kinds of core a processor holds, counted from every CPU read as
 * tarvix_topology is: performance first, then efficient; one unnamed kind
 * for a processor that names none (not hybrid). */
enum { TARVIX_CORE_UNNAMED = 0, TARVIX_CORE_PERFORMANCE = 1, TARVIX_CORE_EFFICIENT = 2 };
typedef struct tarvix_core_type {
    uint32_t size;        /* sizeof(tarvix_core_type), set by the caller */
    uint32_t type;        /* TARVIX_CORE_ */
    const char* microarchitecture;  /* its first CPU's ("Gracemont"); NULL when unknown */
    /* Of the CPUs read; 0 for a named kind of a single CPU read, whose leaves
     * count the package, not the kind. */
    uint32_t cores;
    uint32_t threads;
} tarvix_core_type;
TARVIX_DETAIL_API int tarvix_detail_core_type_count(const tarvix_detail* d);
TARVIX_DETAIL_API int tarvix_detail_core_type(const tarvix_detail* d, int index,
                                              tarvix_core_type* out);

/* The caches of one kind of core (type_index as tarvix_detail_core_type
 * takes it), as tarvix_detail_cache gives them but with the instances of
 * that kind's CPUs alone: a hybrid processor's performance cores' L2 apart
 * from its efficient cores'. A count of 0 for a type_index out of range. */
TARVIX_DETAIL_API int tarvix_detail_core_type_cache_count(const tarvix_detail* d, int type_index);
TARVIX_DETAIL_API int tarvix_detail_core_type_cache(const tarvix_detail* d, int type_index, int index,
                                                    tarvix_cache* out);

#ifdef __cplusplus
}
#endif

#endif /* TARVIX_DETAIL_H */
