/*
 * A host linked against the library, as most hosts are: prints the vendor
 * and family it probes, after changing to DIRECTORY when one is given.
 *
 *   linked_host [DIRECTORY]
 */
#include <stdio.h>
#include <unistd.h>

#include "tarvix.h"

int main(int argc, char** argv) {
    if (argc > 1 && chdir(argv[1]) != 0) {
        perror(argv[1]);
        return 1;
    }
    getCPUInfo();
    printf("%s family %d\n", ProcInfo.vendor, (int)ProcInfo.family);
    lib_shutdown();
    return 0;
}
