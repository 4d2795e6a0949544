#pragma once

// The checker's command line, for every program that offers it:
//   [--json] [--sha256] [--input-format F] FILE...   -h | --help   --version
// --json always gives the digests, --sha256 adds them to the text report.
// Reports go to standard output, errors to standard error. Returns 0 when
// every file is an image whose checks hold, 1 when a check fails or a file is
// of neither format, 2 for a usage error, a file that cannot be used or a
// report that cannot be written.

struct CheckCommand {
    const char* name;    // as usage errors name the command ("info"); "" for a program of its own
    const char* usage;   // the help text
    const char* version; // the version line
};

int run_check_command(const CheckCommand& command, int argc, char* const argv[]);
