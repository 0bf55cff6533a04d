#include "tessel_analyzer/services/stop_watch.hpp"

#include "tessel_analyzer/wait.hpp"

namespace tessel::services {
namespace {

constexpr auto ASK_INTERVAL = std::chrono::milliseconds(50);

}  // namespace

StopWatch::StopWatch(std::function<bool()> stop_check) : check_(std::move(stop_check)) {
    if (!check_) {
        return;
    }
    watcher_ = std::jthread([this](std::stop_token watch_ends) {
        try {
            while (!check_()) {
                Wait(watch_ends).pause(ASK_INTERVAL);
            }
            source_.request_stop();
        } catch (const InterruptedError&) {
            // The batch has ended; nothing is left to stop.
        }
    });
}

bool StopWatch::asked() {
    if (source_.stop_requested()) {
        return true;
    }
    if (check_ && check_()) {
        source_.request_stop();
        return true;
    }
    return false;
}

}  // namespace tessel::services
