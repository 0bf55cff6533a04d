#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace tessel::bench {

// Watches a file from a thread of its own, looking every millisecond, and keeps the moments
// it found the file written anew (its time of last change moved): the writes that ended.
class FileWatch {
  public:
    explicit FileWatch(std::filesystem::path path);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    std::vector<std::chrono::steady_clock::time_point> writes() const;

  private:
    const std::filesystem::path path_;
    std::atomic<bool> done_ = false;
    mutable std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> writes_;
    std::thread thread_;
};

}  // namespace tessel::bench
