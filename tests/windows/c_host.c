/* A C host of tarvix.dll as MinGW hosts build one: the public header, the
 * import library, the loader. It probes through the header's declarations and
 * reads the DLL's version resource with the system's version functions.
 * Prints each failure and exits 1 on any. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "tarvix.h"
#include "version_resource.h"

static int failures;

static void expect(int holds, const char* what) {
    if (!holds) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

/* The header's declarations carry the DLL's calling conventions: with
 * -Werror, a mismatch does not compile. On x64 both keywords name the one
 * convention there is. */
static void probeThroughTheHeader(void) {
    void(__stdcall* const probe)(void) = getCPUInfo;
    ProcCap(__stdcall* const cap)(int32_t) = getCap;
    void(__stdcall* const shutdown)(void) = lib_shutdown;
    void(__cdecl* const start)(void) = lib_start;
    void(__cdecl* const destroy)(void) = destroy_caps;
    const ProcCap* entry;
    int32_t index = 0;

    start();
    probe();
    expect(libStarted == 1, "libStarted is 1 after a probe");
    expect(strlen(ProcInfo.vendor) == 12, "the vendor has 12 characters");
    expect(numCaps > 0, "the processor reports capabilities");
    for (entry = ProcCaps; entry != NULL; entry = entry->next, ++index) {
        const ProcCap copy = cap(index);
        expect(copy.index == index && copy.name == entry->name && copy.next == entry->next,
               "getCap(i) copies the i-th entry");
    }
    expect(index == numCaps, "numCaps counts the list");
    shutdown();
    expect(ProcCaps == NULL && numCaps == 0, "lib_shutdown empties the list");
    destroy();
}

int main(void) {
    probeThroughTheHeader();
    failures += versionResourceFailures("tarvix.dll");
    if (failures == 0) {
        printf("all checks passed\n");
    }
    return failures == 0 ? 0 : 1;
}
