/* Hand-written AVX2 without unwind information or a symbol type, as
   assembly libraries keep it; the program is stripped after linking. */
    .text
    .p2align 4
    .globl add_wide_asm
    .hidden add_wide_asm
add_wide_asm:
    vmovd %edi, %xmm0
    vmovd %esi, %xmm1
    vpbroadcastd %xmm0, %ymm0
    vpbroadcastd %xmm1, %ymm1
    vpaddd %ymm1, %ymm0, %ymm0
    vmovd %xmm0, %eax
    vzeroupper
    ret
    .section .note.GNU-stack,"",@progbits
