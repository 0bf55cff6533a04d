/*
 * Runs a two-state machine for each tab tag over the lines in list order, holding either the time
 * a person was taken or the time the outcome came, so that a change from one to the other yields a
 * duration.
 */
#include "lane_timeline.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "tab_lines.hpp"

namespace tessel::bench {
namespace {

double seconds_between(std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

LaneTimes lane_times(const std::vector<TimedLine>& lines) {
    struct LaneState {
        std::optional<std::chrono::steady_clock::time_point> taken;
        std::optional<std::chrono::steady_clock::time_point> answered;
    };
    std::map<std::string, LaneState> lanes;
    LaneTimes times;
    for (const auto& line : lines) {
        const auto [tag, text] = split_tag(line.text);
        LaneState& lane = lanes[tag];
        if (takes_person(text)) {
            if (lane.answered) {
                times.between_seconds.push_back(seconds_between(*lane.answered, line.at));
            }
            // Taking again before an outcome restarts the clock without a sample. Taken at 0 s,
            // outcome at 4 s, taken at 5 s gives a lookup of 4 and a pause of 1.
            lane.taken = line.at;
            lane.answered.reset();
        } else if (!text.empty() && text.front() == '{' && lane.taken) {
            times.lookup_seconds.push_back(seconds_between(*lane.taken, line.at));
            lane.answered = line.at;
            lane.taken.reset();
        }
    }
    return times;
}

}  // namespace tessel::bench
