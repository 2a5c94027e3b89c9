/* Compiled as strict C99: the header is usable from C and lays the records
 * out as the C++ library does. A failed check is a negative bit-field width. */
#include "abi_layout.h"

#define TARVIX_C_CHECK(condition) unsigned int : ((condition) ? 1 : -1);

struct TarvixAbiLayoutChecks {
    int checked;
    TARVIX_ABI_LAYOUT(TARVIX_C_CHECK)
};
