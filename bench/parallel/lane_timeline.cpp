#include "lane_timeline.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace tessel::bench {
namespace {

constexpr std::size_t ID_NUMBER_LENGTH = 18;

struct TaggedLine {
    std::string tag;
    std::string text;
};

TaggedLine split_tag(const std::string& line) {
    if (line.rfind("[", 0) == 0) {
        const auto end = line.find("] ");
        if (end != std::string::npos) {
            return {line.substr(0, end + 2), line.substr(end + 2)};
        }
    }
    return {"", line};
}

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
        if (text.size() == ID_NUMBER_LENGTH && text.front() != '{') {
            if (lane.answered) {
                times.between_seconds.push_back(seconds_between(*lane.answered, line.at));
            }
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
