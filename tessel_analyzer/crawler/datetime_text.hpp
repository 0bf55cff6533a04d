#pragma once

#include <optional>
#include <string>

namespace tessel::crawler {

// Finds the first date with time in `info` and gives it as "YYYY-MM-DD HH:MM:SS". Patterns
// are tried in this order, the first that occurs anywhere winning with its first occurrence:
// "dddd年dd月dd日 dd:dd:dd", "dddd年dd月dd日 dd:dd", "dddd-dd-dd dd:dd:dd", "dddd-dd-dd dd:dd".
// A time without seconds gets ":00"; a 年月日 date is rewritten with dashes and must be a
// calendar date (else InvalidDateError); a dashed date passes as it stands. Without a match,
// writes "未找到时间信息，info={info}" as a line on standard output and gives nothing.
std::optional<std::string> parse_datetime_from_text(const std::string& info);

}  // namespace tessel::crawler
