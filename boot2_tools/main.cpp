// velmora_boot2_tool: lays out a bootloader, the application table and two
// applications in one 0xFF-filled download image.
//
//   velmora_boot2_tool BOOT APP1 ADDR1 STATE1 APP2 ADDR2 STATE2 OUT

#include "boot2_tools/arguments.h"
#include "boot2_tools/console_texts.h"
#include "common/files.h"
#include "common/output_file.h"
#include "formats/download_image.h"
#include "image/assemble.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The statuses scripts see from the original builder.
enum BuilderStatus { exit_ok = 0, exit_file = -1, exit_memory = -3 };
enum { arg_boot = 1, arg_app1, arg_addr1, arg_state1, arg_app2, arg_addr2, arg_state2, arg_out, arg_count };

// Inputs of 2 GiB and more have no length that a 32-bit size can hold.
constexpr std::int64_t max_input_length = std::numeric_limits<std::int32_t>::max();

// Reads and discards one character of standard input, so that a console
// window stays open until the user has read the message; returns at once at
// end of input.
void wait_for_keystroke()
{
    std::fflush(stdout);
    std::getchar();
}

// Every failure ends the same way: its message, the keystroke wait, its status.
int fail(int status, const char* format, const char* path = "")
{
    std::printf(format, path);
    wait_for_keystroke();
    return status;
}

// An input that could not be opened, or not read whole.
int input_failure(ReadResult result, const char* path)
{
    return fail(exit_file, result == ReadResult::open_failed ? text_cannot_open : text_cannot_read, path);
}

} // namespace

namespace {

int run(int argc, char* argv[])
{
    std::printf(text_argument_count, argc);
    if (argc < arg_count)
        return fail(exit_file, text_usage);

    for (int i = 0; i < arg_count; ++i)
        std::printf(text_echo_labels[i], argv[i]);

    const char* boot_path = argv[arg_boot];
    const char* app_path[app_count] = {argv[arg_app1], argv[arg_app2]};
    const char* out_path = argv[arg_out];

    const std::uint32_t load_address[app_count] = {parse_hex_argument(argv[arg_addr1]),
                                                   parse_hex_argument(argv[arg_addr2])};
    const std::int8_t state[app_count] = {static_cast<std::int8_t>(parse_hex_argument(argv[arg_state1])),
                                          static_cast<std::int8_t>(parse_hex_argument(argv[arg_state2]))};

    std::printf("src1=%s\n", boot_path);
    std::printf("src2=%s\n", app_path[0]);
    std::printf("src3=%s\n", app_path[1]);
    std::printf("des=%s\n", out_path);
    std::printf("laod_addr1=0x%08x\n", static_cast<unsigned>(load_address[0]));
    std::printf("laod_addr2=0x%08x\n", static_cast<unsigned>(load_address[1]));
    std::printf("status1=%d\n", state[0]);
    std::printf("status2=%d\n", state[1]);

    // Writing the image over one of its inputs would lose that input.
    for (const char* in : {boot_path, app_path[0], app_path[1]})
        if (same_file(in, out_path))
            return fail(exit_file, text_output_is_input, out_path);

    // Everything that could make the image wrong is refused before the
    // image buffer exists and before the output is touched.
    const std::int64_t boot_size = file_size_of(boot_path);
    const std::int64_t app_size[app_count] = {file_size_of(app_path[0]), file_size_of(app_path[1])};
    if (boot_size < 0 || boot_size > max_input_length)
        return fail(exit_file, text_cannot_measure, boot_path);
    for (int i = 0; i < app_count; ++i)
        if (app_size[i] < 0 || app_size[i] > max_input_length)
            return fail(exit_file, text_cannot_measure, app_path[i]);
    if (static_cast<std::uint64_t>(boot_size) > bootloader_region_size)
        return fail(exit_file, text_bootloader_too_large, boot_path);

    DownloadLayout layout;
    if (!DownloadAssembly::lay_out(static_cast<std::uint64_t>(app_size[0]), static_cast<std::uint64_t>(app_size[1]),
                                   layout))
        return fail(exit_memory, text_image_too_large);
    const char* const input_path[] = {boot_path, app_path[0], app_path[1]};
    ReadResult read = ReadResult::ok;
    DownloadAssembly image;
    const StepResult made =
        make_download(image, layout, {AppSettings{load_address[0], state[0]}, AppSettings{load_address[1], state[1]}},
                      static_cast<std::uint64_t>(boot_size),
                      {static_cast<std::uint64_t>(app_size[0]), static_cast<std::uint64_t>(app_size[1])},
                      // One pass over each application: each piece, while it is in the
                      // cache, goes into the CRC as read and then has its words reversed if
                      // asked.
                      [&](int input, std::uint8_t* region, std::size_t size, const PieceHandler& arrived) {
                          read = read_whole_file(input_path[input], region, size, arrived);
                          return read == ReadResult::ok;
                      });
    if (made.outcome == StepResult::no_memory)
        return fail(exit_memory, text_malloc_fail);
    if (made.outcome == StepResult::read_failed)
        return input_failure(read, input_path[made.input]);

    switch (write_output_file(out_path, image.data(), image.size())) {
    case WriteResult::ok:
        break;
    case WriteResult::open_failed:
        return fail(exit_file, text_cannot_open, out_path);
    case WriteResult::write_failed:
        return fail(exit_file, text_cannot_write, out_path);
    }

    std::fputs(text_success, stdout);
    return exit_ok;
}

} // namespace

int main(int argc, char* argv[])
{
    // Memory that runs out anywhere ends the run as the image buffer's does;
    // an output begun is removed as its file unwinds.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return fail(exit_memory, text_malloc_fail);
    }
}
