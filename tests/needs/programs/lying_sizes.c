/* Built with -O2 alone: functions written in bytes whose sizes, set by
   .size, take in the table after their code. One size runs over the next
   function's start; the other's table starts with bytes that are no
   x86-64 instruction. Both tables hold AVX-512F instructions that are data. */
__asm__(".section .text.lying_over,\"ax\",@progbits\n"
        ".globl spans_table\n"
        ".type spans_table,@function\n"
        "spans_table:\n"
        /* mov eax, 1; ret */
        ".byte 0xb8, 0x01, 0x00, 0x00, 0x00, 0xc3\n"
        /* vpaddd zmm0, zmm0, zmm1 twice, then PUSH ES, POP ES: none of
           them exists in 64-bit mode. */
        ".byte 0x62, 0xf1, 0x7d, 0x48, 0xfe, 0xc1, 0x62, 0xf1, 0x7d, 0x48, 0xfe, 0xc1, 0x06, 0x07\n"
        ".globl after_span\n"
        ".type after_span,@function\n"
        "after_span:\n"
        /* popcnt rax, rdi; ret */
        ".byte 0xf3, 0x48, 0x0f, 0xb8, 0xc7, 0xc3\n"
        ".size after_span, 6\n"
        ".size spans_table, . - spans_table\n"
        ".section .text.lying_invalid,\"ax\",@progbits\n"
        ".globl invalid_inside\n"
        ".type invalid_inside,@function\n"
        "invalid_inside:\n"
        /* mov eax, 2; ret; PUSH ES; vpaddd zmm0, zmm0, zmm1 three times;
           POP ES */
        ".byte 0xb8, 0x02, 0x00, 0x00, 0x00, 0xc3, 0x06\n"
        ".byte 0x62, 0xf1, 0x7d, 0x48, 0xfe, 0xc1, 0x62, 0xf1, 0x7d, 0x48, 0xfe, 0xc1\n"
        ".byte 0x62, 0xf1, 0x7d, 0x48, 0xfe, 0xc1, 0x07\n"
        ".size invalid_inside, . - invalid_inside\n"
        ".text\n");

int spans_table(void);
long after_span(long bits);
int invalid_inside(void);

int main(int argc, char** argv) {
    (void)argv;
    return spans_table() + invalid_inside() == 3 && after_span(argc) == 1 ? 0 : 1;
}
