// Velmboot_tool: wraps one raw image behind a 256-byte boot header, pads it to
// 256 bytes and swaps its halfwords unless told not to.
//
//   Velmboot_tool IN OUT [P1 [P2 [P3 [P4 [NOSWAP]]]]]

#include "boot_wrapper/arguments.h"
#include "common/files.h"
#include "common/output_file.h"
#include "formats/boot_image.h"
#include "image/assemble.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The statuses scripts see from the original wrapper.
enum WrapperStatus { exit_ok = 0, exit_input = -1, exit_output = -2, exit_size = -3 };
enum { arg_in = 1, arg_out, arg_param1, arg_swap = arg_param1 + boot_param_count };

constexpr char version[] = "v3.1";
constexpr char tool_tag[] = "[Velmboot_tool]";
constexpr char text_no_memory[] = "\n%s: no memory for the image of input file: \"%s \".\n";

// Input lengths from 2 GiB on are not told, as the size report is 32 bits.
constexpr std::int64_t max_input_length = 0x7FFFFFFF;

// Every failure message names the tool and one path; the run then ends.
int fail(int status, const char* format, const char* path)
{
    std::printf(format, tool_tag, path);
    return status;
}

} // namespace

namespace {

int run(int argc, char* argv[])
{
    std::printf("Velm %s build %s %s", version, __DATE__, __TIME__);
    std::printf("\nUSAGE: %s <input FILE> <output FILE> \n", tool_tag);
    std::printf("Input: ");
    for (int i = 1; i < argc; ++i)
        std::printf("%s ", argv[i]);
    if (argc <= arg_out) {
        std::printf("\n===Input ERROR!");
        return exit_input;
    }
    const char* in_path = argv[arg_in];
    const char* out_path = argv[arg_out];

    // A FIFO or device is not opened: opening a FIFO blocks, and its length
    // cannot be told; that is reported once the output is open.
    const bool measurable = path_kind(in_path) != PathKind::other;
    const File in = measurable ? open_file(in_path, "rb") : nullptr;
    if (measurable && !in)
        return fail(exit_input, "\n%s: cannot open input image file: \"%s \" for reading.\n", in_path);
    // Writing the image over the input would lose it.
    if (same_file(in_path, out_path))
        return fail(exit_output, "\n%s: output image file: \"%s \" is the input image file.\n", out_path);
    // The output is made ready here; it takes the image's name only when the
    // image is whole, so any failure below leaves it as it was.
    OutputFile out;
    if (!out.open(out_path))
        return fail(exit_output, "\n%s: cannot open output image file: \"%s \" for writing.\n", out_path);

    const std::int64_t input_length = measurable ? end_position(in.get()) : -1;
    if (input_length < 0 || input_length > max_input_length || !seek_to(in.get(), 0))
        return fail(exit_size, "\n%s: cannot tell the size of input image file: \"%s \".\n", in_path);
    std::printf("\nInput file \"%s\" raw size = 0x%x", in_path, static_cast<unsigned>(input_length));
    if (input_length == 0) {
        std::printf("\ninput file \" %s \"  raw size(0) ERROR!", in_path);
        return exit_size;
    }
    if (static_cast<std::uint64_t>(input_length) > max_payload_length)
        return fail(exit_size, "\n%s: input image file: \"%s \" is larger than 0xFFFF00 bytes.\n", in_path);

    const std::size_t input_size = static_cast<std::size_t>(input_length);
    BootParams params{};
    for (int i = 0; i < boot_param_count && arg_param1 + i < argc; ++i)
        params[static_cast<std::size_t>(i)] = read_decimal_argument(argv[arg_param1 + i]).low_byte;
    const bool swap = !(argc > arg_swap && read_decimal_argument(argv[arg_swap]).value == 1);
    BootAssembly image;
    const StepResult made = make_boot(image, input_size, params, swap,
                                      [&in](int, std::uint8_t* region, std::size_t size, const PieceHandler&) {
                                          return read_exactly(in.get(), region, size);
                                      });
    if (made.outcome == StepResult::no_memory)
        return fail(exit_size, text_no_memory, in_path);
    if (made.outcome == StepResult::read_failed)
        return fail(exit_input, "\n%s: cannot read input image file: \"%s \".\n", in_path);
    if (swap)
        std::printf(" byte ");

    out.write(image.data(), image.size());
    if (!out.commit())
        return fail(exit_output, "\n%s: cannot write output image file: \"%s \".\n", out_path);

    std::printf("\n -): ");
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
        return fail(exit_size, text_no_memory, argc > arg_in ? argv[arg_in] : "");
    }
}
