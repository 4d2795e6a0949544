/* A configuration block that the linker places at a fixed flash address, and
   a table that it aligns to 256 bytes. */

#include <stdint.h>

__attribute__((section(".config"), used)) const uint32_t config_block[4] = {0xC0F16B10u, 2, 0x10000000u, 0xFFFF0000u};

__attribute__((section(".tables"), used)) const uint8_t lookup_table[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
