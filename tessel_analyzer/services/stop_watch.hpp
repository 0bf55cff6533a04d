#pragma once

#include <functional>
#include <stop_token>
#include <thread>
#include "tessel_analyzer/wait.hpp"

namespace tessel::services {

// The stop of one batch. The caller asks for it through its stop check, which must be safe to
// call from any thread: a thread of the watch's own asks it every 50 ms, and the batch asks it
// before and after each person; once the check says stop, the batch's stop token is stopped and
// every wait of the batch that takes the token (lookups, the portal's answers, DevTools
// commands, pauses, the lanes' and spare tabs' waits) ends at once. Without a check the token
// never stops.
class StopWatch {
  public:
    explicit StopWatch(std::function<bool()> stop_check);
    // Ends the watching thread at once.
    ~StopWatch() = default;
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

    std::stop_token token() const { return source_.get_token(); }
    // The batch's wait: stops with the batch, without a deadline.
    Wait wait() const { return Wait(token()); }

    // True once the batch is stopped. Asks the caller's check at once as well, so that a stop
    // asked for just before a person counts there, not only at the next look of the watch.
    bool asked();

  private:
    std::function<bool()> check_;
    std::stop_source source_;
    std::jthread watcher_;
};

}  // namespace tessel::services
