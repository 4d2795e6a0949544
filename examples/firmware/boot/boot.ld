/* The bootloader, at address 0. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0, LENGTH = 0x2000
}
SECTIONS
{
    .vectors : { KEEP(*(.vectors)) } > FLASH
    .text : { *(.text*) } > FLASH
    .rodata : { *(.rodata*) } > FLASH
}
