#pragma once

// The commands of velmora_image; each takes the arguments after its name.
int build_command(int argc, char* const argv[]);
int wrap_command(int argc, char* const argv[]);
int info_command(int argc, char* const argv[]);
int unpack_command(int argc, char* const argv[]);
int diff_command(int argc, char* const argv[]);
int map_command(int argc, char* const argv[]);
int set_command(int argc, char* const argv[]);
