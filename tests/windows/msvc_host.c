/* A C host of tarvix.dll as Microsoft's toolchain builds one: the public
 * header with its dllimport data and stdcall names, linked against tarvix.lib
 * and the system's KERNEL32 alone, with no C runtime. It probes, prints the
 * record and the list:
 *   vendor "GenuineIntel"
 *   brandString "..."
 *   family 6 model 158 stepping 10
 *   caps fpu vme ...
 * and checks the list against numCaps and getCap(). Prints each failure and
 * exits 1 on any. */
#include "tarvix.h"

#include "msvc_console.h"

_Static_assert(sizeof(ProcInfoRec) == 120, "the record has the library's layout");

static void printNumber(uint32_t value) {
    char digits[11];
    char* first = digits + sizeof digits - 1;
    *first = '\0';
    do {
        *--first = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    print(first);
}

static void printRecord(void) {
    print("vendor \"");
    print(ProcInfo.vendor);
    print("\"\nbrandString \"");
    print(ProcInfo.brandString);
    print("\"\nfamily ");
    printNumber((uint32_t)ProcInfo.family);
    print(" model ");
    printNumber(ProcInfo.model);
    print(" stepping ");
    printNumber(ProcInfo.stepping);
    print("\n");
}

/* Walks the list as the header describes it, comparing each entry with
 * getCap()'s copy; the names go on one line. */
static void printList(void) {
    const ProcCap* entry;
    int32_t index = 0;
    print("caps");
    for (entry = ProcCaps; entry != 0; entry = entry->next, ++index) {
        const ProcCap copy = getCap(index);
        expect(copy.index == index && copy.name == entry->name && copy.next == entry->next,
               "getCap(i) copies the i-th entry");
        print(" ");
        print(entry->name);
    }
    print("\n");
    expect(index == numCaps, "numCaps counts the list");
    expect(numCaps > 0, "the processor reports capabilities");
    expect(getCap(numCaps).index == -1, "getCap past the end gives index -1");
}

/* No C runtime: the entry point named to the linker. */
void start(void) {
    /* The header's declarations carry the DLL's calling conventions: with
     * -Werror, a mismatch does not compile. */
    void(__stdcall* const probe)(void) = getCPUInfo;
    void(__stdcall* const shutdown)(void) = lib_shutdown;
    void(__cdecl* const begin)(void) = lib_start;
    int length = 0;

    begin();
    probe();
    expect(libStarted == 1, "libStarted is 1 after a probe");
    while (ProcInfo.vendor[length] != '\0') {
        ++length;
    }
    expect(length == 12, "the vendor has 12 characters");
    printRecord();
    printList();
    shutdown();
    expect(ProcCaps == 0 && numCaps == 0, "lib_shutdown empties the list");
    destroy_caps();
    ExitProcess(failures == 0 ? 0 : 1);
}
