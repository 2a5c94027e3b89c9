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

/* This processor, read on the first call (every leaf, XCR0; no clock) and
 * the same answer after; NULL only if it cannot be read (no identification
 * instruction). Never freed. Its counts of every CPU (topology, core types,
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

/* "x86-64", "x86-64-v2", "x86-64-v3", "x86-64-v4"; NULL without long
 * mode or for a NULL detail. */
TARVIX_DETAIL_API const char* tarvix_detail_level(const tarvix_detail* d);
/* The core's name as its vendor names it ("Zen 3"); NULL when unknown. */
TARVIX_DETAIL_API const char* tarvix_detail_microarchitecture(const tarvix_detail* d);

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

/* The identification leaves as read (this processor) or recorded (a dump),
 * by leaf, then sub-leaf: what a program needs to save the processor as a
 * dump of its own. */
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

#ifdef __cplusplus
}
#endif

#endif /* TARVIX_DETAIL_H */
