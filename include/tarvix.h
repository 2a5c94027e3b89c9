/*
 * tarvix: identifies the x86 processor the calling process runs on.
 *
 * Call getCPUInfo() once, then read ProcInfo and the capability list
 * (numCaps entries, by index through getCap() or by walking ProcCaps), and
 * call lib_shutdown() when done. A probe blocks for about one second while
 * it measures the clock rate. All state is process-global. Every entry point
 * holds one process-wide lock for its whole call, so calls from several
 * threads run one after another and the list is always whole. Reading
 * ProcInfo or walking ProcCaps directly while another thread probes or
 * releases is not covered by that lock: keeping such reads apart from those
 * calls is the host's business (getCap's copy is taken under the lock; the
 * entry its next points to is not).
 *
 * The record layouts below are the binary interface; they are identical for
 * every compiler and target (ProcInfoRec is 120 bytes, both doubles on 8-byte
 * boundaries).
 */
#ifndef TARVIX_H
#define TARVIX_H

#include <stdint.h>

#if defined(_WIN32)
/* The DLL's exports come from its module-definition file alone (every
 * name, the "name@bytes" ones included); hosts import them. */
#  if defined(TARVIX_BUILDING_LIBRARY)
#    define TARVIX_API
#  else
#    define TARVIX_API __declspec(dllimport)
#  endif
/* On 32-bit Windows the three entry points that also carry a "name@bytes"
 * export are stdcall: they remove their own arguments, getCap its hidden
 * result pointer too. lib_start and destroy_caps are cdecl. x64 has a single
 * calling convention. */
#  if defined(_WIN64)
#    define TARVIX_STDCALL
#  else
#    define TARVIX_STDCALL __stdcall
#  endif
#else
#  if defined(TARVIX_BUILDING_LIBRARY)
#    define TARVIX_API __attribute__((visibility("default")))
#  else
#    define TARVIX_API
#  endif
#  define TARVIX_STDCALL
#endif

/* i386 System V aligns a double inside a struct to 4; the layout wants 8. */
#if defined(__GNUC__) || defined(__clang__)
#  define TARVIX_ALIGN8 __attribute__((aligned(8)))
#elif defined(_MSC_VER)
#  define TARVIX_ALIGN8 __declspec(align(8))
#else
#  define TARVIX_ALIGN8
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a probe found. Text fields are NUL-terminated ASCII. */
typedef struct ProcInfoRec {
    char vendor[13];          /* e.g. "GenuineIntel", "AuthenticAMD" */
    int32_t maxLeaf;          /* highest standard identification leaf */
    uint32_t maxExtLeaf;      /* highest extended leaf (0x8000000N) */
    uint32_t extFeaturesEdx;  /* EDX of leaf 0x80000001, 0 when absent */
    uint32_t extFeaturesEcx;  /* ECX of leaf 0x80000001, 0 when absent */
    /* Display name: inside brandString, a static name, or NULL if unknown. */
    const char* modelName;
    char brandString[49];
    int32_t family;           /* with the extended family folded in */
    uint32_t model;           /* with the extended model folded in */
    uint32_t stepping;
    TARVIX_ALIGN8 double mhz; /* measured clock rate; 0.0 until measured */
    TARVIX_ALIGN8 double ghz; /* mhz / 1000 once mhz >= 1000, else 0.0 */
} ProcInfoRec;

/* One capability list entry. Owned by the library: never free it. */
typedef struct ProcCap {
    int32_t index;           /* position in the list, from 0 */
    int32_t bit;             /* bit in its feature word; 0 for vendor extras */
    const char* name;        /* static lower-case name, e.g. "sse2" */
    struct ProcCap* next;    /* NULL at the tail */
} ProcCap;

TARVIX_API extern ProcInfoRec ProcInfo;
TARVIX_API extern ProcCap* ProcCaps;  /* head of the list, NULL when empty */
TARVIX_API extern int32_t numCaps;    /* number of entries in the list */
TARVIX_API extern int32_t libStarted; /* 1 once the state was first reset */

/* Resets the state (not ProcInfo's identity fields). Optional before the
 * first probe; forgets the list without freeing it, so call lib_shutdown()
 * first if a probe ran. */
TARVIX_API void lib_start(void);

/* Probes the processor. A second probe without a release appends a second
 * run of entries, numbered on from numCaps. */
TARVIX_API void TARVIX_STDCALL getCPUInfo(void);

/* A copy of the entry with this index. For an index that no entry has, a
 * record with index -1, bit -1, name NULL and next NULL. */
TARVIX_API ProcCap TARVIX_STDCALL getCap(int32_t index);

/* Both release the capability list; ProcInfo keeps its values. */
TARVIX_API void TARVIX_STDCALL lib_shutdown(void);
TARVIX_API void destroy_caps(void);

#ifdef __cplusplus
}
#endif

#endif /* TARVIX_H */
