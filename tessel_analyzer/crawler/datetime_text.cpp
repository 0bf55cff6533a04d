/*
 * Pulls a date with a time out of free text and brings it to one dashed form. The patterns are
 * tried one after another, each over the whole text, and the groups of the first that matches are
 * joined again. Matches of the two 年月日 patterns also pass a calendar check, which throws on
 * failure.
 */
#include "tessel_analyzer/crawler/datetime_text.hpp"

#include <array>
#include <chrono>
#include <regex>

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/diagnostics.hpp"

namespace tessel::crawler {

namespace {

// The digits are ASCII only; the patterns work on the UTF-8 bytes of the text.
const std::array<std::regex, 4>& patterns() {
    // Compiled once, on first use. The order counts: a short form would also match "2024-01-02
    // 03:04:05" and lose the ":05", so the form with seconds stands before it, and the 年月日 forms
    // must keep places 0 and 1.
    static const std::array<std::regex, 4> compiled = {
        std::regex(R"(([0-9]{4})年([0-9]{2})月([0-9]{2})日 ([0-9]{2}:[0-9]{2}:[0-9]{2}))"),
        std::regex(R"(([0-9]{4})年([0-9]{2})月([0-9]{2})日 ([0-9]{2}:[0-9]{2}))"),
        std::regex(R"(([0-9]{4})-([0-9]{2})-([0-9]{2}) ([0-9]{2}:[0-9]{2}:[0-9]{2}))"),
        std::regex(R"(([0-9]{4})-([0-9]{2})-([0-9]{2}) ([0-9]{2}:[0-9]{2}))"),
    };
    return compiled;
}

void require_calendar_date(const std::smatch& match) {
    const int year = std::stoi(match[1].str());
    const unsigned month = static_cast<unsigned>(std::stoi(match[2].str()));
    const unsigned day = static_cast<unsigned>(std::stoi(match[3].str()));
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    // 2023年02月29日 fits the pattern but fails ok(). Year 0 needs its own test because std::chrono
    // accepts it.
    if (year < 1 || !date.ok()) {
        throw InvalidDateError("不是有效的日期：" + match[1].str() + "年" + match[2].str() + "月" +
                               match[3].str() + "日");
    }
}

}  // namespace

std::optional<std::string> parse_datetime_from_text(const std::string& info) {
    for (std::size_t order = 0; order < patterns().size(); ++order) {
        std::smatch match;
        if (!std::regex_search(info, match, patterns()[order])) {
            continue;
        }
        const bool written_with_characters = order < 2;
        if (written_with_characters) {
            require_calendar_date(match);
        }
        std::string time = match[4].str();
        // Five characters mean no seconds: "03:04" becomes "03:04:00".
        if (time.size() == 5) {
            time += ":00";
        }
        return match[1].str() + "-" + match[2].str() + "-" + match[3].str() + " " + time;
    }
    diagnostic_line("未找到时间信息，info=" + info, "未找到时间信息");
    return std::nullopt;
}

}  // namespace tessel::crawler
