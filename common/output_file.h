#pragma once

// Every output of every program is written all or nothing. A regular output
// (new, or an existing file, also one named through symbolic links) is written
// to a temporary file in its own folder and put under its name only once every
// byte is written, flushed, synced to the disk and closed. On Linux, where the
// file system allows it, that file has no name until it is whole (O_TMPFILE), so not
// even SIGKILL or a power cut leaves a partial file; elsewhere it is named
// `.NAME.tmp-XXXXXX` (NAME shortened where the system's name limit requires)
// and SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE and SIGXCPU (which the CPU
// time limit sends), or Ctrl+C, Ctrl+Break and console close on Windows,
// remove it before the process ends by them; a signal ignored when the
// process started stays ignored. SIGXFSZ is ignored from the start of every
// program that links the writer (POSIX): a write past the file size limit,
// to a file or to standard output, fails with its reason ("File too large")
// as any failed write does, and the temporary file goes with it. Until the
// commit an existing output keeps its bytes and permission bits and a missing one is
// not created. The committed file keeps the permission bits of the file it
// replaces; a new one gets those of a file created directly (0666 less the
// umask). A symbolic link stays a link to the new bytes; a link loop or a
// dangling chain is refused. An existing output that cannot be opened for
// writing is refused. `/dev/stdout`, `/dev/stderr` and `/dev/fd/N` (POSIX),
// and `-` where the caller asks, are the open descriptor itself, written
// directly whatever it is (a pipe, a file opened for appending, a terminal);
// any other output that is no regular file (a device, a FIFO) is opened and
// written directly. Outputs written directly are never removed.
//
// Each failure leaves the system's reason in error(), for a message such as
// "PATH: cannot be opened for writing: REASON".

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

struct OutputOptions {
    bool dash_is_stdout = false; // "-" names standard output, not a file
    // For parts written into a folder: a symbolic link at the name is an
    // error, never followed nor replaced...
    bool no_follow = false;
    // ...and so is any existing file at the name ("File exists"), also one
    // that appears between open and commit.
    bool no_replace = false;
};

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An output not committed leaves no trace.
    ~OutputFile();

    // Makes ready to write the output. False when it cannot be opened: a
    // directory, an existing file that cannot be opened for writing, a folder
    // that takes no new file, a link that leads nowhere.
    bool open(const char* path, const OutputOptions& options = {});

    // False once any write has failed.
    bool write(const void* data, std::size_t size);

    // Whether the output takes bytes at any offset: a regular output, written
    // to its temporary file. An output written directly (a pipe, a device,
    // standard output) takes them in order only.
    bool positioned() const { return unnamed_ || !temp_name_.empty(); }
    // Writes at an offset of a positioned output; false on failure, or when
    // the output is not positioned.
    bool write_at(std::uint64_t offset, const void* data, std::size_t size);

    // Flushes, syncs, closes and puts the file under the output's name. False
    // when any step since open failed; the temporary file is then gone.
    bool commit();

    // Why open, write or commit failed last, in the system's words.
    const std::string& error() const { return error_; }

private:
    // Each system's half (output_file_posix.cpp, output_file_windows.cpp)
    // opens a path or a descriptor, makes a whole temporary file durable
    // (synced, and given a name where it has none), puts it under the
    // output's name, and removes what is left of it.
    bool open_path(const char* path, const OutputOptions& options);
    bool open_descriptor(int fd);
    bool open_direct(const char* path);
    bool make_durable();
    bool place();
    void remove_temporary();
    void discard();
    bool fail(std::string reason);
    bool fail_errno(int error_number);

    std::FILE* stream_ = nullptr;
    std::filesystem::path folder_;    // the output's folder
    std::filesystem::path name_;      // the output's name in it
    std::filesystem::path temp_name_; // the named temporary file (POSIX: in folder_fd_); empty while there is none
    int folder_fd_ = -1;              // POSIX: the folder, open while a temporary file is written
    bool unnamed_ = false;            // POSIX: the temporary file has no name yet (O_TMPFILE)
    bool no_replace_ = false;
    bool failed_ = false;
    std::string error_;
};

// For a process whose signals another handles (the Python package's
// interpreter, whose Ctrl+C is a KeyboardInterrupt): no signal or console
// handler is installed for the temporary files. A signal handled there ends
// no write, so each output is still committed or removed as its writer
// finishes; a signal that ends the process may leave a `.NAME.tmp-XXXXXX`
// behind, never a partial file under the output's name. Called before the
// first output.
void output_files_leave_signals();

enum class WriteResult { ok, open_failed, write_failed };

// Writes a whole output in one go; the reason of a failure goes to error when
// given.
WriteResult write_output_file(const char* path, const void* data, std::size_t size, const OutputOptions& options = {},
                              std::string* error = nullptr);
