#pragma once

// Every output of every program is written all or nothing. A regular output
// (new, or an existing file, also one named through symbolic links) is written
// to a new temporary file in its own folder, named `.NAME.tmp-XXXXXX`, and
// renamed over its name only once every byte is written, flushed and closed.
// Until then an existing output keeps its bytes and permission bits and a
// missing one is not created; SIGINT and SIGTERM (Ctrl+C and Ctrl+Break on
// Windows) remove the temporary file before the process ends. The renamed
// file keeps the permission bits of the file it replaces; a new one gets
// those of a file created directly. An output that is no regular file (a
// device, a FIFO, a console) is written directly and never removed.
//
// Nothing is synced to the disk: this guards against a failed or interrupted
// run, not against a power loss.

#include <cstddef>
#include <cstdio>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An output not committed leaves no trace.
    ~OutputFile();

    // Makes ready to write the output. False when it cannot be opened: a
    // directory, an existing file that cannot be opened for writing, a folder
    // that takes no new file.
    bool open(const char* path);

    // False once any write has failed.
    bool write(const void* data, std::size_t size);

    // Flushes, closes and puts the file under the output's name. False when
    // any step since open failed; the temporary file is then gone.
    bool commit();

private:
    void discard();

    std::FILE* stream_ = nullptr;
    std::string temp_path_; // empty when the output is written directly
    std::string final_path_;
    bool failed_ = false;
};

enum class WriteResult { ok, open_failed, write_failed };

// Writes a whole output in one go.
WriteResult write_output_file(const char* path, const void* data, std::size_t size);
