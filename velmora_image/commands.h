#pragma once

// The commands of velmora_image, one row each (cli/command.h).

#include "cli/command.h"

// What --version prints.
inline constexpr char velmora_image_version[] = "velmora_image " VELMORA_VERSION_TEXT "\n";

extern const Command build_command, wrap_command, info_command, unpack_command, diff_command, map_command, set_command;
