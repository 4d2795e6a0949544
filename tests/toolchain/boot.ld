/* The bootloader, at address 0; the download image holds at most 0x2000
   bytes of it. */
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
