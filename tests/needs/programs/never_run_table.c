/* Built with -O2 alone: 25 bytes in .text that decode as wrmsr, vmwrite,
   an AVX-512 add, femms, vprotd and xbegin, which the program reads as
   data and never runs. */
__asm__(".section .text.opcode_table,\"ax\",@progbits\n"
        ".globl opcode_table\n"
        ".type opcode_table,@object\n"
        "opcode_table:\n"
        ".byte 0x0f, 0x30\n"                            /* wrmsr */
        ".byte 0x0f, 0x79, 0xc1\n"                      /* vmwrite rax, rcx */
        ".byte 0x62, 0xf1, 0x75, 0x48, 0xfe, 0xc2\n"    /* vpaddd zmm0, zmm1, zmm2 */
        ".byte 0x0f, 0x0e\n"                            /* femms */
        ".byte 0x8f, 0xe8, 0x78, 0xc2, 0xc1, 0x05\n"    /* vprotd xmm0, xmm1, 5 */
        ".byte 0xc7, 0xf8, 0x00, 0x00, 0x00, 0x00\n"    /* xbegin */
        ".size opcode_table, 25\n"
        ".text\n");

extern const unsigned char opcode_table[25];

int main(void) {
    unsigned sum = 0;
    for (int i = 0; i < 25; ++i) {
        sum += opcode_table[i];
    }
    return sum != 0 ? 0 : 1;
}
