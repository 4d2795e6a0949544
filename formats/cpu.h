#pragma once

// The instructions beyond its architecture's baseline that this processor
// has, for the code in formats/ that uses them where they are. Asked of the
// processor once (cpuid on x86-64); false on every other processor.

// Carry-less multiplication (PCLMULQDQ) and SSE4.1: CRC folding.
bool cpu_has_clmul();

// The SHA extensions, SSSE3 and SSE4.1: SHA-256 rounds.
bool cpu_has_sha();
