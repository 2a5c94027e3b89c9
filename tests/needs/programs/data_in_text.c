/* Built with -O2 alone: a table of bytes that are no x86-64 instruction,
   then a function written in bytes, in the same executable section. */
__asm__(".section .text.table_then_code,\"ax\",@progbits\n"
        ".globl byte_table\n"
        ".type byte_table,@object\n"
        "byte_table:\n"
        /* PUSH ES, POP ES, PUSH CS, PUSH SS, POP SS, PUSH DS, POP DS, DAA:
           none of them exists in 64-bit mode. */
        ".byte 0x06, 0x07, 0x0e, 0x16, 0x17, 0x1e, 0x1f, 0x27\n"
        ".size byte_table, 8\n"
        ".globl after_table\n"
        ".type after_table,@function\n"
        "after_table:\n"
        /* popcnt rax, rdi; ret */
        ".byte 0xf3, 0x48, 0x0f, 0xb8, 0xc7, 0xc3\n"
        ".size after_table, 6\n"
        ".text\n");

extern const unsigned char byte_table[8];

int main(void) { return byte_table[0] == 0x06 ? 0 : 1; }
