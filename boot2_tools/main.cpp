// velmora_boot2_tool: lays out a bootloader, the application table and two
// applications in one 0xFF-filled download image.
//
//   velmora_boot2_tool BOOT APP1 ADDR1 STATE1 APP2 ADDR2 STATE2 OUT

#include "app_table.h"
#include "arguments.h"
#include "console_texts.h"
#include "image_buffer.h"
#include "layout.h"
#include "whole_file.h"

#include <cstdio>
#include <cstring>

namespace {

enum ExitStatus { exit_ok = 0, exit_file = -1, exit_memory = -3 };
enum { arg_boot = 1, arg_app1, arg_addr1, arg_state1, arg_app2, arg_addr2, arg_state2, arg_out,
       arg_count };

CrcTable crc_table;
AppTable app_table;

// Every failure ends the same way: its message, the keystroke wait, its status.
int fail(int status, const char* format, const char* path = "")
{
    std::printf(format, path);
    wait_for_keystroke();
    return status;
}

// The read and write failures, by what went wrong.
int file_failure(FileResult result, const char* path)
{
    switch (result) {
    case FileResult::open_failed:
        return fail(exit_file, text_cannot_open, path);
    case FileResult::read_failed:
        return fail(exit_file, text_cannot_read, path);
    default:
        return fail(exit_file, text_cannot_write, path);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    crc32_make_table(crc_table);

    std::printf(text_argument_count, argc);
    if (argc < arg_count)
        return fail(exit_file, text_usage);

    for (int i = 0; i < arg_count; ++i)
        std::printf(text_echo_labels[i], argv[i]);

    const char* boot_path = argv[arg_boot];
    const char* app_path[2] = {argv[arg_app1], argv[arg_app2]};
    const char* out_path = argv[arg_out];

    const std::uint32_t load_address[2] = {parse_hex_argument(argv[arg_addr1]),
                                           parse_hex_argument(argv[arg_addr2])};
    const std::int8_t state[2] = {static_cast<std::int8_t>(parse_hex_argument(argv[arg_state1])),
                                  static_cast<std::int8_t>(parse_hex_argument(argv[arg_state2]))};

    std::printf("src1=%s\n", boot_path);
    std::printf("src2=%s\n", app_path[0]);
    std::printf("src3=%s\n", app_path[1]);
    std::printf("des=%s\n", out_path);
    std::printf("laod_addr1=0x%08x\n", static_cast<unsigned>(load_address[0]));
    std::printf("laod_addr2=0x%08x\n", static_cast<unsigned>(load_address[1]));
    std::printf("status1=%d\n", state[0]);
    std::printf("status2=%d\n", state[1]);

    for (int i = 0; i < 2; ++i)
        mark_high_region(app_table.app[i], load_address[i], state[i]);
    for (int i = 0; i < 2; ++i) {
        app_table.app[i].active = state[i] != 0 ? 1 : 0;
        app_table.app[i].load_address = load_address[i];
    }

    // Everything that could make the image wrong is refused before the
    // image buffer exists and before the output is touched.
    const std::int32_t boot_size = file_size_of(boot_path);
    const std::int32_t app_size[2] = {file_size_of(app_path[0]), file_size_of(app_path[1])};
    if (boot_size < 0)
        return fail(exit_file, text_cannot_measure, boot_path);
    for (int i = 0; i < 2; ++i)
        if (app_size[i] < 0)
            return fail(exit_file, text_cannot_measure, app_path[i]);
    if (boot_size > bootloader_region_size)
        return fail(exit_file, text_bootloader_too_large, boot_path);

    Layout layout;
    if (!compute_layout(app_size[0], app_size[1], layout))
        return fail(exit_memory, text_image_too_large);
    const std::int32_t app_offset[2] = {app1_offset, layout.app2_offset};
    for (int i = 0; i < 2; ++i) {
        app_table.app[i].image_offset = static_cast<std::uint32_t>(app_offset[i]);
        app_table.app[i].size = static_cast<std::uint32_t>(app_size[i]);
    }

    const ImageBuffer buffer = allocate_image(static_cast<std::size_t>(layout.image_size));
    if (!buffer)
        return fail(exit_memory, text_malloc_fail);
    std::uint8_t* const image = buffer.get();
    std::memset(image, fill_byte, static_cast<std::size_t>(layout.image_size));

    FileResult result = read_whole_file(boot_path, image + bootloader_offset, boot_size);
    if (result != FileResult::ok)
        return file_failure(result, boot_path);
    for (int i = 0; i < 2; ++i) {
        result = read_whole_file(app_path[i], image + app_offset[i], app_size[i]);
        if (result != FileResult::ok)
            return file_failure(result, app_path[i]);
    }

    // Checksums over the applications as read, before any word reversal.
    for (int i = 0; i < 2; ++i)
        app_table.app[i].crc = crc32_update(crc_table, 0, image + app_offset[i],
                                            static_cast<std::uint32_t>(app_size[i]));
    app_table.checksum = app_table_checksum(crc_table, app_table);
    encode_app_table(app_table, image + app_table_offset);

    for (int i = 0; i < 2; ++i)
        if (load_address[i] >= high_region_start)
            reverse_words(image + app_offset[i], app_size[i]);

    result = write_whole_file(out_path, image, layout.image_size);
    if (result != FileResult::ok)
        return file_failure(result, out_path);

    std::fputs(text_success, stdout);
    return exit_ok;
}
