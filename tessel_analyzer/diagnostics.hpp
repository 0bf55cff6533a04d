#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessel {

// Writes one diagnostic line on standard output and flushes it, so that a watcher of a long
// batch sees each line as it happens. Once a log file is open, the line also goes there.
void diagnostic_line(const std::string& text);

// For a line that names a person: standard output gets text, the log file log_text. The log
// outlives a discarded job and is sent to support, so it carries no personal data.
void diagnostic_line(const std::string& text, const std::string& log_text);

// The one diagnostic line that goes to standard error, for a failure of the program's own
// machinery; it is logged as well.
void diagnostic_error_line(const std::string& text);

// From now on every diagnostic line also goes, with a time stamp, to the log file at path
// (kept below a bounded size, see LogFile). A log that cannot be opened is left off: the
// lines still reach standard output.
void open_diagnostic_log(const std::filesystem::path& path);

// An ID number as the log shows it: the first 6 and the last 4 characters kept, every other
// character replaced by '*'. A text of 10 characters or fewer is replaced whole.
std::string masked_id_number(std::string_view id_number);

}  // namespace tessel
