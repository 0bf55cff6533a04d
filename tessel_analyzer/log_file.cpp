/*
 * Each append holds the lock while it checks the size on disk, rotates a full file away, and
 * writes and flushes one stamped line through the shared stream.
 */
#include "tessel_analyzer/log_file.hpp"

#include <chrono>
#include <ctime>
#include <system_error>

namespace tessel {

namespace fs = std::filesystem;

namespace {

std::string local_time_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(text, length);
}

}  // namespace

LogFile::LogFile(fs::path path, std::uintmax_t max_bytes)
    : path_(std::move(path)), max_bytes_(max_bytes) {
    open_for_append();
}

bool LogFile::is_open() const {
    return file_.is_open();
}

fs::path LogFile::old_file_of(const fs::path& path) {
    fs::path old = path;
    old += ".1";
    return old;
}

void LogFile::open_for_append() {
    file_.open(path_, std::ios::out | std::ios::app | std::ios::binary);
}

// The size is read from the file itself, so that two programs writing their lines to the
// same log still keep it bounded.
void LogFile::rotate_if_full() {
    std::error_code error;
    // The size is checked before the new line is written, so the file can pass the limit by one
    // line: with a limit of 100 bytes and 90 in the file, a 40-byte line still goes in, and the
    // next append rotates.
    const std::uintmax_t size = fs::file_size(path_, error);
    if (error || size < max_bytes_) {
        return;
    }
    // Closed first, since an open stream would follow the renamed file on POSIX and block the
    // rename on Windows.
    file_.close();
    fs::rename(path_, old_file_of(path_), error);
    open_for_append();
}

void LogFile::append(const std::string& line) {
    const std::lock_guard guard(lock_);
    if (!file_.is_open()) {
        return;
    }
    rotate_if_full();
    file_ << local_time_stamp() << ' ' << line << '\n';
    file_.flush();
}

}  // namespace tessel
