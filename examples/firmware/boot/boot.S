/* The second-stage bootloader: a vector table, and a reset handler that
   starts APP1 through its vector table. The download image holds it at
   offset 0; it may take at most 0x2000 bytes. */

    .syntax unified
    .thumb

    .section .vectors, "a"
    .word   0x20001000
    .word   boot_reset + 1

    .text
    .thumb_func
boot_reset:
    ldr     r0, =0x10000000
    ldr     r1, [r0]
    mov     sp, r1
    ldr     r1, [r0, #4]
    bx      r1

    .section .rodata
    .ascii  "velmora example bootloader"
