/*
 * Turns progress reports into terminal output: update() takes a report, text() words it and
 * readable_duration() words the time left. The first report fixes the count and time from which
 * later ones measure their pace. After the last redraw finish() has to run, or the next output
 * continues on the same line.
 */
#include "tessel_analyzer/cli/progress_line.hpp"

#include <cmath>
#include <cstdio>

namespace tessel::cli {

std::string readable_duration(long long seconds) {
    char text[48];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%lld秒", seconds);
    } else if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%lld分%02lld秒", seconds / 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld小时%02lld分", seconds / 3600, seconds % 3600 / 60);
    }
    return text;
}

std::string ProgressLine::text(std::size_t done, std::size_t total, Clock::time_point now) const {
    std::string line = "进度 " + std::to_string(done) + "/" + std::to_string(total);
    // Without progress since the first report there is no pace, and the division below would be by
    // zero.
    if (!first_done_ || done <= *first_done_ || done >= total) {
        return line;
    }
    const double elapsed = std::chrono::duration<double>(now - first_time_).count();
    // From 10 to 20 done in 30 s is 3 s a position; with 80 of 100 left that makes 240 s, shown as
    // 4分00秒.
    const double per_position = elapsed / static_cast<double>(done - *first_done_);
    const auto left = std::llround(per_position * static_cast<double>(total - done));
    return line + "，预计剩余 " + readable_duration(left);
}

void ProgressLine::update(std::size_t done, std::size_t total, Clock::time_point now) {
    if (!first_done_) {
        first_done_ = done;
        first_time_ = now;
    }
    if (!redraw_) {
        out_ << text(done, total, now) << std::endl;
        return;
    }
    // "\r" and "\033[K": back to the start of the line and clear what the last one left.
    out_ << '\r' << text(done, total, now) << "\033[K" << std::flush;
    drawn_ = true;
}

void ProgressLine::finish() {
    if (drawn_) {
        out_ << '\n' << std::flush;
        drawn_ = false;
    }
}

}  // namespace tessel::cli
