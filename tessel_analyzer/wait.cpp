/*
 * Derives narrower or later deadlines from a Wait and sleeps under them. Each derived Wait is a
 * new value with the same stop token, and TimePoint::max() stands for no deadline throughout.
 */
#include "tessel_analyzer/wait.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace tessel {

Wait Wait::within(Duration duration) const {
    const TimePoint now = Clock::now();
    if (duration < Duration::zero()) {
        duration = Duration::zero();
    }
    // Compared as time left, so that no deadline is ever computed past TimePoint::max().
    if (deadline_ <= now || deadline_ - now <= duration) {
        return *this;
    }
    return Wait(stop_, now + duration);
}

Wait Wait::later_by(Duration grace) const {
    // Compares the room left before adding, since deadline_ + grace could overflow past
    // TimePoint::max(); a grace that would reach it gives a wait without a deadline.
    if (!has_deadline() || TimePoint::max() - deadline_ <= grace) {
        return without_deadline();
    }
    return Wait(stop_, deadline_ + grace);
}

void Wait::throw_if_stopped() const {
    if (stop_.stop_requested()) {
        throw InterruptedError();
    }
}

Wait::Duration Wait::remaining() const {
    if (!has_deadline()) {
        return Duration::max();
    }
    const TimePoint now = Clock::now();
    return deadline_ > now ? deadline_ - now : Duration::zero();
}

bool Wait::held_up() const {
    const TimePoint now = Clock::now();
    return has_deadline() && now > deadline_ && now - deadline_ > HELD_UP_MARGIN;
}

void Wait::pause(Duration duration) const {
    throw_if_stopped();
    if (duration <= Duration::zero()) {
        return;
    }
    std::mutex mutex;
    std::condition_variable_any signal;
    std::unique_lock lock(mutex);
    // within() caps the sleep at this wait's own deadline: a pause of 10 s with 3 s left ends
    // after 3 s.
    within(duration).until(signal, lock, [] { return false; });
}

std::string seconds_text(Wait::Duration duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::chrono::duration<double>(duration).count());
    return text;
}

}  // namespace tessel
