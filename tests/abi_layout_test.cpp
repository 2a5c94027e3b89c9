// The record layouts are checked when this compiles; abi_layout.c checks the
// same list as C99.
#include "abi_layout.h"

#define TARVIX_CXX_CHECK(condition) static_assert(condition, #condition);
TARVIX_ABI_LAYOUT(TARVIX_CXX_CHECK)
