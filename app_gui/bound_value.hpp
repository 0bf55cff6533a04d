#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace tessel::gui {

// A value that widgets show: every setting is handed at once to each watcher.
template <typename T>
class BoundValue {
  public:
    explicit BoundValue(T initial) : value_(std::move(initial)) {}

    const T& get() const { return value_; }

    void set(T value) {
        value_ = std::move(value);
        for (const auto& watcher : watchers_) {
            watcher(value_);
        }
    }

    // Calls the watcher with the current value now and with every later one.
    void watch(std::function<void(const T&)> watcher) {
        watcher(value_);
        watchers_.push_back(std::move(watcher));
    }

  private:
    T value_;
    std::vector<std::function<void(const T&)>> watchers_;
};

}  // namespace tessel::gui
