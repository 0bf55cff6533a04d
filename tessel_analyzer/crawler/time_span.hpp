#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "tessel_analyzer/stoppable_wait.hpp"

namespace tessel::crawler::detail {

using Clock = WaitClock;

// Time-outs arrive as seconds, fractions allowed; negative ones count as zero.
inline Clock::duration to_duration(double seconds) {
    return seconds_to_duration(seconds);
}

// Negative once the deadline has passed.
inline double seconds_until(Clock::time_point deadline) {
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

inline std::string format_seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

}  // namespace tessel::crawler::detail
