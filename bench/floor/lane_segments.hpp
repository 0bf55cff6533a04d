#pragma once

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "floor_model.hpp"
#include "timed_lines.hpp"

namespace tessel::bench {

// One person as a lane went through it: the ID number, when the lane took it, and the seconds
// of each stretch up to the lane's next person.
struct LanePerson {
    std::string id_number;
    std::chrono::steady_clock::time_point taken;
    std::array<double, SEGMENTS> seconds{};
};

// Every person that a lane went through with all its marks in order, from the engine's
// diagnostic lines (each lane writes from a thread of its own). A person whose marks came
// otherwise (a page fault, a person handed back) and each lane's last person are left out.
std::vector<LanePerson> lane_persons(const std::vector<TimedLine>& lines);

}  // namespace tessel::bench
