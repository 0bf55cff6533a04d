#pragma once

#include <chrono>
#include <thread>

namespace tessel::services {

// Blocks the calling thread for the given number of seconds (fractions allowed).
inline void pause_for(double seconds) {
    if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

}  // namespace tessel::services
