/* The version resource every tarvix DLL carries, read with the system's
 * version functions as a Windows tool reads it. */
#include "version_resource.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static int failures;

static void expect(int holds, const char* what) {
    if (!holds) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

int versionResourceFailures(const char* dll) {
    const DWORD versionMS = (TARVIX_DLL_VERSION_MAJOR << 16) | TARVIX_DLL_VERSION_MINOR;
    const DWORD versionLS = TARVIX_DLL_VERSION_PATCH << 16;
    char versionText[32];
    char path[MAX_PATH];
    DWORD ignored;
    DWORD size;
    char* data;
    VS_FIXEDFILEINFO* fixed;
    UINT length;
    const char* text;

    snprintf(versionText, sizeof versionText, "%d.%d.%d.0", TARVIX_DLL_VERSION_MAJOR,
             TARVIX_DLL_VERSION_MINOR, TARVIX_DLL_VERSION_PATCH);
    expect(GetModuleFileNameA(GetModuleHandleA(dll), path, sizeof path) != 0, "the DLL is loaded");
    size = GetFileVersionInfoSizeA(path, &ignored);
    expect(size != 0, "the DLL has a version resource");
    if (size == 0) {
        return failures;
    }
    data = (char*)malloc(size);
    if (data == NULL || !GetFileVersionInfoA(path, 0, size, data)) {
        expect(0, "GetFileVersionInfo reads the version resource");
        free(data);
        return failures;
    }
    if (VerQueryValueA(data, "\\", (void**)&fixed, &length) && length >= sizeof *fixed) {
        expect(fixed->dwSignature == 0xFEEF04BD, "the fixed file information is valid");
        expect(fixed->dwFileVersionMS == versionMS && fixed->dwFileVersionLS == versionLS,
               "FILEVERSION is the library's version");
        expect(fixed->dwProductVersionMS == versionMS && fixed->dwProductVersionLS == versionLS,
               "PRODUCTVERSION is the library's version");
        expect(fixed->dwFileType == VFT_DLL, "the file type is a DLL");
    } else {
        expect(0, "the version resource has fixed file information");
    }
    expect(VerQueryValueA(data, "\\StringFileInfo\\040904b0\\FileVersion", (void**)&text, &length) &&
               strcmp(text, versionText) == 0,
           "the FileVersion string is the library's version");
    expect(VerQueryValueA(data, "\\StringFileInfo\\040904b0\\ProductVersion", (void**)&text,
                          &length) &&
               strcmp(text, versionText) == 0,
           "the ProductVersion string is the library's version");
    expect(VerQueryValueA(data, "\\StringFileInfo\\040904b0\\OriginalFilename", (void**)&text,
                          &length) &&
               strcmp(text, dll) == 0,
           "the OriginalFilename string is the DLL's name");
    free(data);
    return failures;
}

