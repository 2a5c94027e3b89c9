/* The binary interface's layout, as hosts read it: one list of checks that
 * both the C and the C++ compiler must accept. */
#ifndef TARVIX_ABI_LAYOUT_H
#define TARVIX_ABI_LAYOUT_H

#include <stddef.h>

#include "tarvix.h"

#define TARVIX_BY_POINTER(offset32, offset64) (sizeof(void*) == 8 ? (offset64) : (offset32))

#define TARVIX_ABI_LAYOUT(CHECK)                                                   \
    CHECK(offsetof(ProcInfoRec, vendor) == 0)                                      \
    CHECK(offsetof(ProcInfoRec, maxLeaf) == 16)                                    \
    CHECK(offsetof(ProcInfoRec, maxExtLeaf) == 20)                                 \
    CHECK(offsetof(ProcInfoRec, extFeaturesEdx) == 24)                             \
    CHECK(offsetof(ProcInfoRec, extFeaturesEcx) == 28)                             \
    CHECK(offsetof(ProcInfoRec, modelName) == 32)                                  \
    CHECK(offsetof(ProcInfoRec, brandString) == TARVIX_BY_POINTER(36, 40))         \
    CHECK(offsetof(ProcInfoRec, family) == TARVIX_BY_POINTER(88, 92))              \
    CHECK(offsetof(ProcInfoRec, model) == TARVIX_BY_POINTER(92, 96))               \
    CHECK(offsetof(ProcInfoRec, stepping) == TARVIX_BY_POINTER(96, 100))           \
    CHECK(offsetof(ProcInfoRec, mhz) == 104)                                       \
    CHECK(offsetof(ProcInfoRec, ghz) == 112)                                       \
    CHECK(sizeof(ProcInfoRec) == 120)                                              \
    CHECK(sizeof(((ProcInfoRec*)0)->vendor) == 13)                                 \
    CHECK(sizeof(((ProcInfoRec*)0)->brandString) == 49)                            \
    CHECK(offsetof(ProcCap, index) == 0)                                           \
    CHECK(offsetof(ProcCap, bit) == 4)                                             \
    CHECK(offsetof(ProcCap, name) == 8)                                            \
    CHECK(offsetof(ProcCap, next) == TARVIX_BY_POINTER(12, 16))                    \
    CHECK(sizeof(ProcCap) == TARVIX_BY_POINTER(16, 24))

#endif
