#include "file_watch.hpp"

namespace tessel::bench {

FileWatch::FileWatch(std::filesystem::path path)
    : path_(std::move(path)), thread_([this] {
          std::filesystem::file_time_type last{};
          while (!done_) {
              std::error_code error;
              const auto changed = std::filesystem::last_write_time(path_, error);
              if (!error && changed != last) {
                  last = changed;
                  const std::lock_guard lock(mutex_);
                  writes_.push_back(std::chrono::steady_clock::now());
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
      }) {}

FileWatch::~FileWatch() {
    done_ = true;
    thread_.join();
}

std::vector<std::chrono::steady_clock::time_point> FileWatch::writes() const {
    const std::lock_guard lock(mutex_);
    return writes_;
}

}  // namespace tessel::bench
