/* A C host of tarvix-detail.dll as Microsoft's toolchain builds one: the
 * public header with its dllimport functions, linked against
 * tarvix-detail.lib and the system's KERNEL32 alone, with no C runtime. It
 * reads this processor and prints its level:
 *   level x86-64-v3
 * Prints each failure and exits 1 on any. */
#include "tarvix/detail.h"

#include "msvc_console.h"

/* No C runtime: the entry point named to the linker. */
void start(void) {
    const tarvix_detail* here;
    const char* level;
    tarvix_feature_words words = {sizeof words, 0, 0, 0};
    here = tarvix_detail_this();
    expect(here != 0, "this processor is read");
    expect(tarvix_detail_has_cpu(here, tarvix_feature_from_name("sse2")) == 1, "it has SSE2");
    /* The header's inline test, compiled in Microsoft's C mode. */
    expect(tarvix_detail_feature_words(here, &words) == TARVIX_OK &&
               tarvix_words_has_cpu(&words, tarvix_feature_from_name("sse2")) == 1,
           "its feature words say SSE2");
    level = tarvix_detail_level(here);
    print("level ");
    print(level != 0 ? level : "none");
    print("\n");
    ExitProcess(failures == 0 ? 0 : 1);
}
