#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

namespace tessel::cli {

// The one-line progress display of a batch on a terminal: done/total and the time left,
// estimated from the pace of this run (positions skipped for resumption do not count).
class ProgressLine {
  public:
    using Clock = std::chrono::steady_clock;

    // `redraw`: keep the display on one line, redrawn in place; otherwise a line a report.
    ProgressLine(std::ostream& out, bool redraw) : out_(out), redraw_(redraw) {}

    // Redraws the line for a progress report at time `now`.
    void update(std::size_t done, std::size_t total, Clock::time_point now = Clock::now());
    // Ends the line, so that what follows starts on a line of its own.
    void finish();

    // The text of the line, e.g. "进度 12/100，预计剩余 3分20秒".
    std::string text(std::size_t done, std::size_t total, Clock::time_point now) const;

  private:
    std::ostream& out_;
    bool redraw_;
    std::optional<std::size_t> first_done_;
    Clock::time_point first_time_;
    bool drawn_ = false;
};

// A duration in whole seconds as the user reads it: "45秒", "3分20秒", "2小时05分".
std::string readable_duration(long long seconds);

}  // namespace tessel::cli
