#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace tessel::services {

// The status texts of one batch on their way to the caller's status callback (if any), with the
// last one given remembered, so that a report meant only to replace an older text is not
// repeated when that text is showing already. Safe to use from every tab's thread.
class StatusLine {
  public:
    explicit StatusLine(std::function<void(const std::string& text)> callback)
        : callback_(std::move(callback)) {}

    // Gives the text to the caller.
    void report(const std::string& text) {
        const std::lock_guard lock(mutex_);
        give(text);
    }

    // Gives the text to the caller unless it is the last one given.
    void report_unless_showing(const std::string& text) {
        const std::lock_guard lock(mutex_);
        if (text != last_) {
            give(text);
        }
    }

  private:
    void give(const std::string& text) {
        last_ = text;
        if (callback_) {
            callback_(text);
        }
    }

    std::mutex mutex_;
    std::function<void(const std::string& text)> callback_;
    std::string last_;
};

}  // namespace tessel::services
