/* A host built against an installed tarvix: links it and reads it in place. */
#include <stdio.h>

#include <tarvix.h>

int main(void) {
    const ProcCap* entry;
    int32_t walked = 0;
    int complete;

    getCPUInfo();
    for (entry = ProcCaps; entry != NULL; entry = entry->next) {
        ++walked;
    }
    printf("vendor %s\n", ProcInfo.vendor);
    printf("family %d model %u stepping %u\n", (int)ProcInfo.family, (unsigned)ProcInfo.model,
           (unsigned)ProcInfo.stepping);
    printf("caps %d walked %d first %s\n", (int)numCaps, (int)walked,
           numCaps > 0 ? getCap(0).name : "(none)");
    complete = numCaps == walked && numCaps > 0;
    lib_shutdown();
    return complete ? 0 : 1;
}
