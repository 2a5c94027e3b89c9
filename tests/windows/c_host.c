/* A C host of tarvix.dll as MinGW hosts build one: the public header, the
 * import library, the loader. It probes through the header's declarations and
 * reads the DLL's version resource with the system's version functions.
 * Prints each failure and exits 1 on any. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "tarvix.h"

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

static void readTheVersionResource(void) {
    char path[MAX_PATH];
    DWORD ignored;
    DWORD size;
    char* data;
    VS_FIXEDFILEINFO* fixed;
    UINT length;
    const char* text;

    expect(GetModuleFileNameA(GetModuleHandleA("tarvix.dll"), path, sizeof path) != 0,
           "tarvix.dll is loaded");
    size = GetFileVersionInfoSizeA(path, &ignored);
    expect(size != 0, "tarvix.dll has a version resource");
    if (size == 0) {
        return;
    }
    data = (char*)malloc(size);
    if (data == NULL || !GetFileVersionInfoA(path, 0, size, data)) {
        expect(0, "GetFileVersionInfo reads the version resource");
        free(data);
        return;
    }
    if (VerQueryValueA(data, "\\", (void**)&fixed, &length) && length >= sizeof *fixed) {
        expect(fixed->dwSignature == 0xFEEF04BD, "the fixed file information is valid");
        expect(fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0,
               "FILEVERSION is 1,0,0,0");
        expect(fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0,
               "PRODUCTVERSION is 1,0,0,0");
        expect(fixed->dwFileType == VFT_DLL, "the file type is a DLL");
    } else {
        expect(0, "the version resource has fixed file information");
    }
    expect(VerQueryValueA(data, "\\StringFileInfo\\040904b0\\FileVersion", (void**)&text, &length) &&
               strcmp(text, "1.0.0.0") == 0,
           "the FileVersion string is \"1.0.0.0\"");
    expect(VerQueryValueA(data, "\\StringFileInfo\\040904b0\\ProductVersion", (void**)&text,
                          &length) &&
               strcmp(text, "1.0.0.0") == 0,
           "the ProductVersion string is \"1.0.0.0\"");
    free(data);
}

int main(void) {
    probeThroughTheHeader();
    readTheVersionResource();
    if (failures == 0) {
        printf("all checks passed\n");
    }
    return failures == 0 ? 0 : 1;
}
