#pragma once

#include <chrono>
#include <condition_variable>
#include <stop_token>
#include <string>
#include <utility>

#include "tessel_analyzer/errors.hpp"

namespace tessel {

using WaitClock = std::chrono::steady_clock;

// How a wait for something ended: it came, the time ran out, or the time ran out while nothing
// of the program could run (the process was stopped, the computer slept or hung), so that its
// running out tells nothing about what was awaited. A stop ends a wait with InterruptedError.
enum class WaitEnd { done, timed_out, held_up };

// What every wait of a run takes: the run's stop and a deadline. A stop ends the wait at once
// with InterruptedError, whatever it waits for; the deadline bounds it. A wait made for a part
// of the work narrows it with within(), so a call inside a step never outlives the step.
// Copies are cheap and share the stop.
class Wait {
  public:
    using Clock = WaitClock;
    using Duration = Clock::duration;
    using TimePoint = Clock::time_point;

    // How far past its deadline a wait may look again before it counts as held up: far more
    // than a loaded machine delays a waking thread, far less than a sleep or a stopped process.
    static constexpr Duration HELD_UP_MARGIN = std::chrono::seconds(5);
    // The longest time a wait that no stop token can cut (a socket, a child process) may go
    // between two looks at the stop.
    static constexpr Duration STOP_LOOK_INTERVAL = std::chrono::milliseconds(100);

    // Never stops and has no deadline.
    Wait() = default;
    // Stops with `stop`, without a deadline.
    explicit Wait(std::stop_token stop) : stop_(std::move(stop)) {}

    // The same stop with a deadline `duration` from now, or the present one when that comes
    // first. Duration::max() leaves the deadline as it is; a negative duration counts as zero.
    Wait within(Duration duration) const;
    // The same stop with the deadline `grace` later; a wait without a deadline keeps none.
    Wait later_by(Duration grace) const;
    // The same stop, without a deadline.
    Wait without_deadline() const { return Wait(stop_); }

    const std::stop_token& stop_token() const { return stop_; }
    bool stop_requested() const { return stop_.stop_requested(); }
    void throw_if_stopped() const;

    // The deadline; TimePoint::max() when there is none.
    TimePoint deadline() const { return deadline_; }
    bool has_deadline() const { return deadline_ != TimePoint::max(); }
    // Time left until the deadline, never negative; Duration::max() without a deadline.
    Duration remaining() const;
    bool expired() const { return Clock::now() >= deadline_; }
    // True when the deadline passed so long ago that whoever waited on it could not look again
    // when its time ran out.
    bool held_up() const;
    // How an ended wait that did not get what it waited for ended: held up or timed out.
    WaitEnd end_without_result() const { return held_up() ? WaitEnd::held_up : WaitEnd::timed_out; }

    // Sleeps for `duration`, or until the deadline when that comes first. InterruptedError as
    // soon as the stop is asked for, also before the sleep.
    void pause(Duration duration) const;

    // Asks `look` until it gives true (done) or the deadline passes (timed out, or held up),
    // resting `interval` between two looks; `look` is asked at least once, and once more at
    // the deadline. InterruptedError as soon as the stop is asked for.
    template <typename Look>
    WaitEnd poll(Duration interval, Look look) const {
        while (true) {
            throw_if_stopped();
            if (look()) {
                return WaitEnd::done;
            }
            if (expired()) {
                return end_without_result();
            }
            pause(interval);
        }
    }

    // Waits on `signal` (with `lock` held) until `done` holds (done) or the deadline passes.
    // InterruptedError as soon as the stop is asked for.
    template <typename Lock, typename Done>
    WaitEnd until(std::condition_variable_any& signal, Lock& lock, Done done) const {
        bool held;
        if (has_deadline()) {
            held = signal.wait_until(lock, stop_, deadline_, done);
        } else {
            held = signal.wait(lock, stop_, done);
        }
        throw_if_stopped();
        if (held) {
            return WaitEnd::done;
        }
        return end_without_result();
    }

  private:
    Wait(std::stop_token stop, TimePoint deadline) : stop_(std::move(stop)), deadline_(deadline) {}

    std::stop_token stop_;
    TimePoint deadline_ = TimePoint::max();
};

// A duration in seconds as the messages show it ("2.5").
std::string seconds_text(Wait::Duration duration);

}  // namespace tessel
