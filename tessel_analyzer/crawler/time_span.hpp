/*
 * Converts time-outs in seconds to steady-clock durations, measures the time left until a deadline
 * and prints seconds briefly, so changes to the system time do not disturb a wait.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace tessel::crawler::detail {

using Clock = std::chrono::steady_clock;

// Time-outs arrive as seconds, fractions allowed; negative ones count as zero.
inline Clock::duration to_duration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(seconds, 0.0)));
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
