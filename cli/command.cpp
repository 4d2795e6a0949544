#include "cli/command.h"

#include <new>

namespace {

int status_of(const Command& c, const Arguments& args, const Error& error)
{
    if (error.kind == ErrorKind::usage)
        return usage_error(c.name, c.usage, error.message);
    return print_error(flag(args, "--verify") ? c.failed_verifying : c.failed, error.message);
}

int run(const Command& c, const Arguments& args)
{
    if (args.help)
        return print_usage(c.usage);
    if (c.version && flag(args, "--version"))
        return print_usage(c.version);
    FileJobIo io;
    const Outcome o = c.job(args, io);
    if (o.error)
        return status_of(c, args, *o.error);
    if (!o.printed)
        return o.status;
    return report_written(o.status, flag(args, "--verify") ? c.failed_verifying : c.failed, o.printed);
}

} // namespace

int run_command(const Command& c, int argc, char* const argv[])
{
    Arguments args;
    // Memory that runs out anywhere is a failure like any other; an output
    // begun is removed as its file unwinds.
    try {
        if (auto error = split_arguments(argc, argv, c.options, c.flags, args))
            return status_of(c, args, *error);
        return run(c, args);
    } catch (const std::bad_alloc&) {
        return status_of(c, args, Error{"no memory", 0, ErrorKind::memory});
    }
}
