#pragma once

// The modern programs' words on their streams: messages on standard error
// after the program's name, usage texts, and standard output checked when it
// closes.

#include "common/exit_status.h"

#include <string>

// The program that messages name: velmora_image unless its main says else.
extern const char* program_name;

// Prints the program's name and the message on standard error; returns status.
int print_error(int status, const std::string& message);

// A usage error of a command ("" for a program of one command): its message,
// then the command's usage text, on standard error; returns exit_usage.
int usage_error(const char* command, const char* usage, const std::string& message);

// A text asked for (--help, --version) on standard output.
int print_usage(const char* usage);

// Standard output closed once `what` is written there; `status`, or `failed`
// with the message when it did not reach its reader.
int report_written(int status, int failed, const char* what);
