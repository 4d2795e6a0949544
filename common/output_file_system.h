#pragma once

// What the POSIX and Windows halves of the output writer share: the
// temporary file's name and the list of temporary files that a signal or a
// console event removes.

#include <cstddef>
#include <filesystem>
#include <string>

namespace output_file_detail {

// `.NAME.tmp-XXXXXX` with a fresh XXXXXX, NAME cut at a character boundary
// where the whole would pass name_max (in the system's name units).
std::filesystem::path temp_name(const std::filesystem::path& name, std::size_t name_max);

// The system's words for an errno value.
std::string errno_text(int error_number);

// Temporary files being written, removed by remove_pending_files. folder is
// what the system's remove_pending_file takes with the name (POSIX: the
// folder's descriptor); name must stay in place until it is dropped. False
// when there is no room.
bool add_pending(int folder, const std::filesystem::path& name);
void drop_pending(const std::filesystem::path& name);
// Safe in a signal handler and on another thread.
void remove_pending_files();

// Each system's: makes signals or console events remove the pending files
// (once; add_pending calls it)...
void install_cleanup_handlers();
// ...and removes one file, safely in a signal handler.
void remove_pending_file(int folder, const std::filesystem::path::value_type* name);

} // namespace output_file_detail
