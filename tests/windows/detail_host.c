/* A C host of tarvix-detail.dll as MinGW hosts build one: the public
 * header, the import library, the loader. It reads this processor and, when
 * named, a dump, prints one line for each:
 *   this GenuineIntel x86-64-v3
 *   dump GenuineIntel x86-64-v3 Skylake
 * and checks the version resource. Prints each failure and exits 1 on any. */
#include <stdio.h>

#include "tarvix/detail.h"
#include "version_resource.h"

static int failures;

static void expect(int holds, const char* what) {
    if (!holds) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

static const char* orNone(const char* text) {
    return text != NULL ? text : "none";
}

static void printDetail(const char* which, const tarvix_detail* detail) {
    tarvix_signature signature = {0};
    signature.size = sizeof signature;
    expect(tarvix_detail_signature(detail, &signature) == TARVIX_OK, "the signature is read");
    printf("%s %s %s", which, signature.vendor, orNone(tarvix_detail_level(detail)));
}

int main(int argc, char** argv) {
    const tarvix_detail* here = tarvix_detail_this();
    expect(here != NULL, "this processor is read");
    expect(tarvix_detail_has_cpu(here, tarvix_feature_from_name("SSE2")) == 1,
           "this processor has SSE2, as every Windows machine tested");
    printDetail("this", here);
    printf("\n");
    if (argc > 1) {
        char message[512];
        tarvix_detail* dump = tarvix_detail_load(argv[1], message, sizeof message);
        expect(dump != NULL, message);
        printDetail("dump", dump);
        printf(" %s\n", orNone(tarvix_detail_microarchitecture(dump)));
        tarvix_detail_free(dump);
    }
    failures += versionResourceFailures("tarvix-detail.dll");
    return failures == 0 ? 0 : 1;
}
