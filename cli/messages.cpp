#include "cli/messages.h"

#include "common/files.h"

#include <cstdio>

const char* program_name = "velmora_image";

int print_error(int status, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
    return status;
}

int usage_error(const char* command, const char* usage, const std::string& message)
{
    print_error(exit_usage, *command ? std::string(command) + ": " + message : message);
    std::fputs(usage, stderr);
    return exit_usage;
}

int print_usage(const char* usage)
{
    std::fputs(usage, stdout);
    if (!close_stdout())
        return print_error(exit_failed, "cannot write to standard output");
    return exit_ok;
}

int report_written(int status, int failed, const char* what)
{
    // A report that did not reach its reader must not pass for one that did.
    if (!close_stdout())
        return print_error(failed, std::string("cannot write ") + what + " to standard output");
    return status;
}
