/* A second-stage bootloader stand-in: a vector table, a jump to the
   application's reset vector, and a version word. Linked at address 0. */

    .syntax unified
    .thumb

    .section .vectors, "a"
    .word   0x20001000
    .word   boot_reset + 1

    .text
    .thumb_func
boot_reset:
    ldr     r0, =0x10000000
    ldr     r1, [r0, #4]
    bx      r1

    .section .rodata
    .ascii  "velmora boot 1.0"
    .byte   1, 2, 3
