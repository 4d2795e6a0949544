#pragma once

// The exit statuses of the programs that follow today's conventions
// (velmora_image, velmora_image_info); the original programs keep their own.
enum ExitStatus {
    exit_ok = 0,     // the job is done; every image checked holds
    exit_failed = 1, // the job failed; a check failed
    exit_usage = 2,  // a usage error; for the checker also a file or report it could not read or write
};
