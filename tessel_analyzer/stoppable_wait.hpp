#pragma once

#include <chrono>
#include <condition_variable>
#include <stop_token>

#include "tessel_analyzer/errors.hpp"

namespace tessel {

// Every wait of a run takes the run's stop token: when the run is asked to stop, the wait ends
// at once with InterruptedError instead of running its time out. A default token never stops.

using WaitClock = std::chrono::steady_clock;

// How far past its deadline a wait may look again before it counts as held up: far more than
// a loaded machine delays a waking thread, far less than a sleep or a stopped process.
inline constexpr auto HELD_UP_MARGIN = std::chrono::seconds(5);

// Time-outs arrive as seconds, fractions allowed; negative ones count as zero.
inline WaitClock::duration seconds_to_duration(double seconds) {
    return std::chrono::duration_cast<WaitClock::duration>(
        std::chrono::duration<double>(seconds > 0 ? seconds : 0.0));
}

// True when `deadline` passed so long ago that the wait on it was held up: it could not look
// again when its time ran out.
inline bool held_up_past(WaitClock::time_point deadline) {
    return WaitClock::now() - deadline > HELD_UP_MARGIN;
}

inline void throw_if_stopped(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw InterruptedError();
    }
}

// Waits on `signal` (with `lock` held) until `done` holds or the deadline passes, and gives
// `done`'s last answer. Throws InterruptedError as soon as `stop` is asked for.
template <typename Lock, typename Done>
bool wait_until(std::condition_variable_any& signal, Lock& lock, const std::stop_token& stop,
                WaitClock::time_point deadline, Done done) {
    const bool held = signal.wait_until(lock, stop, deadline, std::move(done));
    throw_if_stopped(stop);
    return held;
}

// Waits on `signal` (with `lock` held) until `done` holds; throws InterruptedError as soon as
// `stop` is asked for.
template <typename Lock, typename Done>
void wait_for_condition(std::condition_variable_any& signal, Lock& lock,
                        const std::stop_token& stop, Done done) {
    signal.wait(lock, stop, std::move(done));
    throw_if_stopped(stop);
}

// Sleeps for `seconds` (fractions allowed); throws InterruptedError as soon as `stop` is asked
// for, also before the sleep.
void pause_for(double seconds, const std::stop_token& stop);

}  // namespace tessel
