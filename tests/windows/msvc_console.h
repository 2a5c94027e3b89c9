/* What the MSVC-mode hosts, which have no C runtime, print with and check
 * with: the few KERNEL32 functions they need, declared as the system headers
 * do, a line printer and a check that prints each failure. */
#ifndef TARVIX_MSVC_CONSOLE_H
#define TARVIX_MSVC_CONSOLE_H

typedef void* HANDLE;
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
#define STD_OUTPUT_HANDLE ((unsigned long)-11)

static HANDLE out;
static int failures;

static void print(const char* text) {
    unsigned long length = 0;
    unsigned long written;
    if (out == 0) {
        out = GetStdHandle(STD_OUTPUT_HANDLE);
    }
    while (text[length] != '\0') {
        ++length;
    }
    WriteFile(out, text, length, &written, 0);
}

static void expect(int holds, const char* what) {
    if (!holds) {
        print("FAILED: ");
        print(what);
        print("\n");
        ++failures;
    }
}

#endif
