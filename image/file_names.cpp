/*
 * Looks a name's extension up in one fixed table and gives the format beside it, or none.
 */
#include "image/file_names.h"

#include "common/text.h"

#include <string>
#include <utility>

NamedFormat named_format(std::string_view name)
{
    // Compared exactly, so a new entry has to be written like these, in lower case with its dot.
    static const std::pair<std::string_view, NamedFormat> extensions[] = {
        {".elf", NamedFormat::elf},   {".axf", NamedFormat::elf},   {".hex", NamedFormat::ihex},
        {".ihx", NamedFormat::ihex},  {".ihex", NamedFormat::ihex}, {".h86", NamedFormat::ihex},
        {".srec", NamedFormat::srec}, {".s19", NamedFormat::srec},  {".s28", NamedFormat::srec},
        {".s37", NamedFormat::srec},  {".mot", NamedFormat::srec},  {".html", NamedFormat::html},
        {".htm", NamedFormat::html}};
    const std::size_t base = name.find_last_of("/\\") + 1; // 0 without a folder
    const std::string extension = file_extension(name);
    // For "dir/.hex" the base is 4 and the extension has 4 of the remaining 4 characters, so the
    // name says nothing.
    if (extension.size() == name.size() - base)
        return NamedFormat::none;
    for (const auto& [e, format] : extensions)
        if (extension == e)
            return format;
    return NamedFormat::none;
}
