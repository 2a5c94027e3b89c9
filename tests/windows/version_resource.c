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
    char path[MAX_PATH];
    DWORD ignored;
    DWORD size;
    char* data;
    VS_FIXEDFILEINFO* fixed;
    UINT length;
    const char* text;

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
    expect(VerQueryValueA(data, "\\StringFileInfo\\040904b0\\OriginalFilename", (void**)&text,
                          &length) &&
               strcmp(text, dll) == 0,
           "the OriginalFilename string is the DLL's name");
    free(data);
    return failures;
}

