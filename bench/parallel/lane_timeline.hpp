#pragma once

#include <vector>

#include "timed_lines.hpp"

namespace tessel::bench {

// Where each lookup tab's time went, read from the engine's diagnostic lines: a tab names the
// ID number it takes ("[页面k] " first when there are several tabs), then the outcome of its
// lookup (a JSON object).
struct LaneTimes {
    // Seconds from taking a person to the outcome of the lookup.
    std::vector<double> lookup_seconds;
    // Seconds from an outcome to the same tab taking its next person: the pause between
    // persons, the partial write and the wait for the batch's lock.
    std::vector<double> between_seconds;
};

// The times of all tabs together.
LaneTimes lane_times(const std::vector<TimedLine>& lines);

}  // namespace tessel::bench
