#include "lane_segments.hpp"

#include <map>
#include <optional>
#include <thread>

#include "tab_lines.hpp"

namespace tessel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The mark that the rest of a lane's line is, counted as in SEGMENT_NAMES (1: the payment
// page's first answer ... 6: the unit page's third); 0 for the person being taken; nothing for
// any other line.
std::optional<std::size_t> mark_of(const std::string& text, std::size_t marks_so_far) {
    if (takes_person(text)) {
        return 0;
    }
    const bool answer1 = text.rfind("结束第一个请求", 0) == 0;
    const bool answer2 = text.rfind("结束第二个请求", 0) == 0;
    const bool answer3 = text.rfind("结束第三个请求", 0) == 0;
    if (!text.empty() && text.front() == '{') {
        return 3;
    }
    // The two pages write the same lines for their answers: which page's they are follows
    // from the marks before them.
    const bool unit_page = marks_so_far > 3;
    if (answer1) {
        return unit_page ? 4 : 1;
    }
    if (answer2) {
        return unit_page ? 5 : 2;
    }
    if (answer3) {
        return 6;
    }
    return std::nullopt;
}

struct OpenPerson {
    std::string id_number;
    std::vector<Clock::time_point> marks;
};

}  // namespace

std::vector<LanePerson> lane_persons(const std::vector<TimedLine>& lines) {
    std::map<std::thread::id, OpenPerson> open;
    std::vector<LanePerson> persons;
    for (const auto& line : lines) {
        const std::string text = split_tag(line.text).text;
        OpenPerson& lane = open[line.thread];
        const auto mark = mark_of(text, lane.marks.size());
        if (!mark) {
            continue;
        }
        if (*mark == 0) {
            if (lane.marks.size() == SEGMENTS) {
                LanePerson person{.id_number = lane.id_number, .taken = lane.marks.front()};
                lane.marks.push_back(line.at);
                for (std::size_t index = 0; index < SEGMENTS; ++index) {
                    person.seconds[index] =
                        std::chrono::duration<double>(lane.marks[index + 1] - lane.marks[index])
                            .count();
                }
                persons.push_back(std::move(person));
            }
            lane = {text, {line.at}};
            continue;
        }
        if (*mark == lane.marks.size()) {
            lane.marks.push_back(line.at);
        } else {
            lane.marks.clear();
        }
    }
    return persons;
}

}  // namespace tessel::bench
