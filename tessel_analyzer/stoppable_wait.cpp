/*
 * Sleeps on a condition variable that nothing notifies, so that only the deadline or the run's
 * stop token can end the pause.
 */
#include "tessel_analyzer/stoppable_wait.hpp"

#include <mutex>

namespace tessel {

void pause_for(double seconds, const std::stop_token& stop) {
    throw_if_stopped(stop);
    if (seconds <= 0) {
        return;
    }
    std::mutex mutex;
    std::condition_variable_any signal;
    std::unique_lock lock(mutex);
    wait_until(signal, lock, stop, WaitClock::now() + seconds_to_duration(seconds),
               [] { return false; });
}

}  // namespace tessel
