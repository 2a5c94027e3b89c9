/*
 * A host that loads tarvix at run time, probes the processor and prints the
 * record and the capability list.
 *
 *   load_at_run_time [LIBRARY]   (default: libtarvix.so.1, or tarvix.dll)
 *
 * The header gives the record layouts and, on 32-bit Windows, the calling
 * convention of the three stdcall entry points; the symbols themselves are
 * looked up by name.
 */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "tarvix.h"

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE Library;
static Library openLibrary(const char* path) { return LoadLibraryA(path); }
static void* findSymbol(Library library, const char* name) {
    /* Any symbol comes as a function pointer; data symbols too. */
    const FARPROC symbol = GetProcAddress(library, name);
    void* address;
    memcpy(&address, &symbol, sizeof address);
    return address;
}
static void closeLibrary(Library library) { FreeLibrary(library); }
static const char* defaultLibrary = "tarvix.dll";
#else
#include <dlfcn.h>
typedef void* Library;
static Library openLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* findSymbol(Library library, const char* name) { return dlsym(library, name); }
static void closeLibrary(Library library) { dlclose(library); }
static const char* defaultLibrary = "libtarvix.so.1";
#endif

typedef void(TARVIX_STDCALL* ProbeFunction)(void);
typedef ProcCap(TARVIX_STDCALL* CapFunction)(int32_t index);
typedef void(TARVIX_STDCALL* ShutdownFunction)(void);

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : defaultLibrary;
    Library library = openLibrary(path);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s\n", path);
        return 1;
    }
    /* Data and functions are separate symbols; a function pointer is copied
     * from the object pointer the loader returns, as POSIX allows. */
    ProcInfoRec* info = (ProcInfoRec*)findSymbol(library, "ProcInfo");
    int32_t* count = (int32_t*)findSymbol(library, "numCaps");
    void* probeSymbol = findSymbol(library, "getCPUInfo");
    void* capSymbol = findSymbol(library, "getCap");
    void* shutdownSymbol = findSymbol(library, "lib_shutdown");
    if (info == NULL || count == NULL || probeSymbol == NULL || capSymbol == NULL ||
        shutdownSymbol == NULL) {
        fprintf(stderr, "%s lacks a tarvix symbol\n", path);
        closeLibrary(library);
        return 1;
    }
    ProbeFunction probe;
    CapFunction cap;
    ShutdownFunction shutdown;
    memcpy(&probe, &probeSymbol, sizeof probe);
    memcpy(&cap, &capSymbol, sizeof cap);
    memcpy(&shutdown, &shutdownSymbol, sizeof shutdown);

    probe(); /* about one second: the clock rate is measured */

    printf("vendor %s\n", info->vendor);
    printf("maxLeaf %" PRId32 "\n", info->maxLeaf);
    printf("maxExtLeaf %" PRIu32 "\n", info->maxExtLeaf);
    printf("extFeaturesEdx %" PRIu32 "\n", info->extFeaturesEdx);
    printf("extFeaturesEcx %" PRIu32 "\n", info->extFeaturesEcx);
    printf("brandString %s\n", info->brandString);
    printf("modelName %s\n", info->modelName != NULL ? info->modelName : "(none)");
    printf("family %" PRId32 "\n", info->family);
    printf("model %" PRIu32 "\n", info->model);
    printf("stepping %" PRIu32 "\n", info->stepping);
    printf("mhz %.3f\n", info->mhz);
    printf("ghz %.3f\n", info->ghz);
    for (int32_t index = 0; index < *count; ++index) {
        const ProcCap entry = cap(index);
        printf("cap %" PRId32 " %" PRId32 " %s\n", entry.index, entry.bit, entry.name);
    }

    shutdown();
    closeLibrary(library);
    return 0;
}
