/* Sections that leave gaps inside one load segment: a configuration block at
   a fixed address, a table aligned to 256 bytes, and a NOLOAD area of flash
   reserved for data written at run time, followed by a version word. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x10000000, LENGTH = 64K
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 16K
}
ENTRY(reset_handler)
SECTIONS
{
    .vectors : { KEEP(*(.vectors)) } > FLASH
    .text : { *(.text*) } > FLASH
    .config 0x10000800 : { KEEP(*(.config)) } > FLASH
    .rodata : { *(.rodata*) } > FLASH
    . = ALIGN(256);
    .tables : { KEEP(*(.tables)) } > FLASH
    .reserved (NOLOAD) : { . += 0x80; } > FLASH
    .version : { LONG(0x00010203) BYTE(0x7e) } > FLASH
    .data : ALIGN(4) { __data_start = .; *(.data*) . = ALIGN(4); __data_end = .; } > RAM AT> FLASH
    __data_load = LOADADDR(.data);
    .bss (NOLOAD) : { __bss_start = .; *(.bss*) *(COMMON) . = ALIGN(4); __bss_end = .; } > RAM
    __stack_top = ORIGIN(RAM) + LENGTH(RAM);
}
