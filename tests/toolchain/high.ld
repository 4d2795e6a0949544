/* An application for the high flash region, which the download image stores
   word-reversed. A 3-byte trailer after the .data copy makes its length no
   multiple of 4. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x11000000, LENGTH = 64K
    RAM (rwx) : ORIGIN = 0x20004000, LENGTH = 16K
}
ENTRY(reset_handler)
SECTIONS
{
    .text : { KEEP(*(.vectors)) *(.text*) } > FLASH
    .rodata : { *(.rodata*) . = ALIGN(4); } > FLASH
    .data : { __data_start = .; *(.data*) . = ALIGN(4); __data_end = .; } > RAM AT> FLASH
    __data_load = LOADADDR(.data);
    .trailer : { BYTE(0xa1) BYTE(0xb2) BYTE(0xc3) } > FLASH
    .bss (NOLOAD) : { __bss_start = .; *(.bss*) *(COMMON) . = ALIGN(4); __bss_end = .; } > RAM
    __stack_top = ORIGIN(RAM) + LENGTH(RAM);
}
