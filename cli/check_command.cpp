#include "cli/check_command.h"

#include "inspect/report.h"
#include "jobs/inspect_jobs.h"

#include <cstdio>

Outcome check_job(const Arguments& args, FileJobIo& io)
{
    const bool json = flag(args, "--json"), sha256 = flag(args, "--sha256");
    const InfoValues values{args.positional, value(args, "--input-format"), json || sha256};
    std::vector<Report> reports;
    if (auto error = info_job(values, io, reports))
        return {error};
    Outcome o{std::nullopt, exit_ok, "the report"};
    for (const Report& r : reports) {
        if (r.error)
            o.status = print_error(exit_usage, r.error->message);
        else if (!image_ok(r) && o.status == exit_ok)
            o.status = exit_failed;
        if (!json)
            std::fputs(report_text(r, sha256).c_str(), stdout);
    }
    if (json)
        std::fputs(report_json(reports.data(), reports.size()).c_str(), stdout);
    return o;
}
