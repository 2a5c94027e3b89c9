/* Built by mingw-w64 as a DLL with -mavx2: an exported function that only
   its callers reach, a TLS callback with POPCNT that only the loader calls,
   and a table in .text whose bytes decode as AVX-512F up to an IN
   instruction, which no code holds. */
#include <immintrin.h>
#include <windows.h>

__declspec(dllexport) int add_eight(int a, int b) {
    __m256i sum = _mm256_add_epi32(_mm256_set1_epi32(a), _mm256_set1_epi32(b));
    return _mm256_extract_epi32(sum, 7);
}

volatile unsigned bits_seen;

__attribute__((target("popcnt"))) static void NTAPI count_on_attach(PVOID module, DWORD reason, PVOID reserved) {
    (void)module;
    (void)reserved;
    bits_seen = (unsigned)__builtin_popcount(reason);
}

/* The loader's TLS callback list, which mingw-w64's CRT ends. */
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK count_on_attach_entry = count_on_attach;

/* vpaddd zmm0, zmm0, zmm1 three times, then in al, dx. */
__asm__(".text\n"
        ".globl text_table\n"
        "text_table:\n"
        ".byte 0x62, 0xf1, 0x7d, 0x48, 0xfe, 0xc1, 0x62, 0xf1, 0x7d, 0x48, 0xfe, 0xc1\n"
        ".byte 0x62, 0xf1, 0x7d, 0x48, 0xfe, 0xc1, 0xec, 0xec\n");
