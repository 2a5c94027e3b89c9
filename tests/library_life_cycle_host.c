/* A host's whole life cycle with the shared library on this processor, run
 * under valgrind's memcheck: probe, read everything, release, probe twice
 * without a release, release again. Exits non-zero when what it reads is
 * inconsistent; memcheck fails the run on any invalid access or on a block
 * the releases left behind. */
#include <stdio.h>
#include <string.h>

#include "tarvix.h"

static int failures = 0;

static void check(int holds, const char* what) {
    if (!holds) {
        fprintf(stderr, "life cycle: %s\n", what);
        ++failures;
    }
}

/* Walks the list and reads every entry both ways, touching every byte of
 * the names. Returns the number of entries. */
static int32_t readList(void) {
    int32_t index = 0;
    const ProcCap* entry;
    for (entry = ProcCaps; entry != NULL; entry = entry->next, ++index) {
        const ProcCap copy = getCap(index);
        check(entry->index == index, "indices are not consecutive");
        check(copy.next == entry->next && copy.name == entry->name, "getCap differs from the list");
        check(strlen(entry->name) > 0, "an entry has an empty name");
    }
    check(index == numCaps, "numCaps differs from the list");
    return index;
}

static void checkReleased(void) {
    check(ProcCaps == NULL && numCaps == 0, "the release left a list");
    check(getCap(0).index == -1, "getCap found an entry after the release");
}

int main(void) {
    int32_t firstRun;

    lib_start();
    getCPUInfo();
    check(strlen(ProcInfo.vendor) < sizeof ProcInfo.vendor, "vendor is not terminated");
    check(strlen(ProcInfo.brandString) < sizeof ProcInfo.brandString, "brandString is not terminated");
    if (ProcInfo.modelName != NULL) {
        check(strlen(ProcInfo.modelName) < 64, "modelName is not terminated");
    }
    firstRun = readList();
    check(firstRun > 0, "this processor reported no capability");
    printf("%s, %s: %d capabilities, %.0f MHz\n", ProcInfo.vendor,
           ProcInfo.modelName != NULL ? ProcInfo.modelName : "(no name)", (int)firstRun,
           ProcInfo.mhz);
    lib_shutdown();
    checkReleased();

    getCPUInfo();
    getCPUInfo();
    check(readList() == 2 * firstRun, "a second probe did not append a second run");
    destroy_caps();
    checkReleased();
    lib_shutdown();
    checkReleased();

    return failures == 0 ? 0 : 1;
}
