#pragma once

// What a file's name says it holds, by its extension in any case. The one
// table of extensions: reading an input, choosing the format an output is
// written in and choosing the form of a flash map all go by it, so that a
// file written under a name is read back as what it is.

#include <string_view>

enum class NamedFormat { none, elf, ihex, srec, html };

// ELF .elf .axf; Intel HEX .hex .ihx .ihex .h86; S-record .srec .s19 .s28
// .s37 .mot; HTML .html .htm. Any other name says nothing, and so does a name
// that is all extension (".hex").
NamedFormat named_format(std::string_view name);
