#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace tessel {

// An append-only text log of bounded size: when the file has reached max_bytes, it becomes
// the one old file (its name with ".1" added, replacing an older one) and a new file starts.
// Each line is written with the local time in front and flushed at once. Safe to use from
// several threads.
class LogFile {
  public:
    static constexpr std::uintmax_t kDefaultMaxBytes = 5 * 1024 * 1024;

    explicit LogFile(std::filesystem::path path, std::uintmax_t max_bytes = kDefaultMaxBytes);

    // False when the file could not be opened; append then does nothing.
    bool is_open() const;

    void append(const std::string& line);

    // The name of the old file beside path.
    static std::filesystem::path old_file_of(const std::filesystem::path& path);

  private:
    void open_for_append();
    void rotate_if_full();

    std::filesystem::path path_;
    std::uintmax_t max_bytes_;
    std::ofstream file_;
    std::mutex lock_;
};

}  // namespace tessel
