/*
 * Turns the captured lines of one job into fault counts and a history of its tab count. Both
 * streams are first merged by time, because a continuation announced on the error stream changes
 * how the output lines after it are read. The parser walks the merged lines once, with a small
 * fault state for each tab tag. The history it builds starts at second 0 and is what the summary
 * weighs by time; the text dump uses the same merge.
 */
#include "job_log.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "tab_lines.hpp"

namespace tessel::bench {
namespace {

constexpr const char* RESTART = "自动继续查询（第";
constexpr const char* PAGE_FAULT = "页面异常";
constexpr const char* FEWER_TABS = "并行查询减为 ";
constexpr const char* MORE_TABS = "并行查询增为 ";

bool mentions(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The number after `label` in the text, if the text holds the label.
std::optional<int> number_after(const std::string& text, const char* label) {
    const auto at = text.find(label);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // The number must follow the label directly, since from_chars skips no blanks; the two tab
    // labels therefore end in a space. "并行查询减为 3 个页面" gives 3.
    const char* first = text.data() + at + std::char_traits<char>::length(label);
    int value = 0;
    if (std::from_chars(first, text.data() + text.size(), value).ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

// A line of either stream, in the order this process read them.
struct JobLine {
    std::chrono::steady_clock::time_point at;
    bool from_err = false;
    const std::string* text = nullptr;
};

// The entries point into the run's own lines, so the run must outlive them unchanged.
std::vector<JobLine> merged_lines(const ProgramRun& run) {
    std::vector<JobLine> lines;
    for (const auto& line : run.out) {
        lines.push_back({line.at, false, &line.text});
    }
    for (const auto& line : run.err) {
        lines.push_back({line.at, true, &line.text});
    }
    // Lines with equal times keep the order they were added in: output before error.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const JobLine& a, const JobLine& b) { return a.at < b.at; });
    return lines;
}

// Where each tab of the current run stands with page faults.
struct TabFaultState {
    bool faulted_since_taking = false;
    bool awaiting_recovery = false;
};

}  // namespace

JobLog read_job_log(const ProgramRun& run, int tabs) {
    JobLog log;
    log.tab_counts.push_back({0, tabs});
    std::map<std::string, TabFaultState> tab_states;
    for (const JobLine& line : merged_lines(run)) {
        const double seconds = std::chrono::duration<double>(line.at - run.started).count();
        const std::string& text = *line.text;
        if (line.from_err) {
            if (mentions(text, RESTART)) {
                ++log.restarts;
                // The continuation's tabs start with no fault, so one from before it is not
                // counted as recovered when a tab of the new run takes a person.
                tab_states.clear();
                log.tab_counts.push_back({seconds, tabs});
            } else if (const auto fewer = number_after(text, FEWER_TABS)) {
                ++log.tabs_given_up;
                log.tab_counts.push_back({seconds, *fewer});
            } else if (const auto more = number_after(text, MORE_TABS)) {
                ++log.tabs_given_back;
                log.tab_counts.push_back({seconds, *more});
            }
            continue;
        }
        const auto [tag, rest] = split_tag(text);
        TabFaultState& state = tab_states[tag];
        if (takes_person(rest)) {
            if (state.awaiting_recovery) {
                ++log.tab_recoveries;
            }
            // Taking a person closes the tab's fault, and the next fault line counts again.
            // Taking, fault, fault, taking gives one page fault and one recovery.
            state = {};
        } else if (mentions(rest, PAGE_FAULT) && !state.faulted_since_taking) {
            ++log.page_faults;
            state.faulted_since_taking = true;
            state.awaiting_recovery = true;
        }
    }
    return log;
}

// Each count holds until the next entry, the last one until the end. With 4 tabs from 0 s, 2 from
// 30 s and 4 from 40 s over 100 s, the mean is (120 + 20 + 240) / 100 = 3.8. The list must not be
// empty; read_job_log puts the first entry in.
TabCountSummary summarize(const std::vector<TabCount>& counts, double total_seconds) {
    TabCountSummary summary;
    summary.least = counts.front().tabs;
    double weighted = 0;
    for (std::size_t index = 0; index < counts.size(); ++index) {
        const TabCount& count = counts[index];
        const double until = index + 1 < counts.size() ? counts[index + 1].seconds : total_seconds;
        weighted += count.tabs * std::max(0.0, until - count.seconds);
        summary.least = std::min(summary.least, count.tabs);
    }
    summary.mean = total_seconds > 0 ? weighted / total_seconds : counts.front().tabs;
    summary.last = counts.back().tabs;
    return summary;
}

void write_job_lines(const ProgramRun& run, const std::string& heading,
                     const std::filesystem::path& path) {
    std::ofstream file(path);
    file << heading << '\n';
    for (const JobLine& line : merged_lines(run)) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%9.3f %s ",
                      std::chrono::duration<double>(line.at - run.started).count(),
                      line.from_err ? "err" : "out");
        file << stamp << *line.text << '\n';
    }
    if (!file) {
        throw std::runtime_error("cannot write the job's lines to " + path.string());
    }
}

}  // namespace tessel::bench
