/*
 * Checks how a date and time is picked out of Chinese payment text and brought into the form
 * "YYYY-MM-DD HH:MM:SS". Text without a match gives nothing and prints a notice, whereas an
 * impossible date written with 年月日 throws.
 */
#include <gtest/gtest.h>

#include "tessel_analyzer/crawler/datetime_text.hpp"
#include "tessel_analyzer/crawler/errors.hpp"

namespace tessel::crawler {
namespace {

struct DateCase {
    const char* info;
    std::optional<std::string> expected;
};

TEST(ParseDatetimeFromText, FindsTheFirstPatternInOrderAndNormalisesIt) {
    // Forms without seconds gain ":00". In the sixth case the later date wins because it has
    // seconds, and that form is tried before the one without them. Single-digit months, a "T" or
    // two spaces between date and time match no pattern.
    const DateCase cases[] = {
        {"缴费时间：2025年10月15日 09:30", "2025-10-15 09:30:00"},
        {"2025-10-15 09:30:45 止", "2025-10-15 09:30:45"},
        {"缴费时间：2025年10月15日 09:30:45", "2025-10-15 09:30:45"},
        {"2025-10-15 09:30", "2025-10-15 09:30:00"},
        // A pattern earlier in the list beats an earlier position in the text.
        {"2025-01-01 08:00 / 2025年02月03日 10:11:12", "2025-02-03 10:11:12"},
        {"2025年01月01日 08:00 / 2025年02月03日 10:11:12", "2025-02-03 10:11:12"},
        {"2024-01-01 08:00:00 然后 2025-02-03 10:11:12", "2024-01-01 08:00:00"},
        // A dashed date is not checked against the calendar.
        {"2025-13-45 10:00", "2025-13-45 10:00:00"},
        // The time part is never checked.
        {"2025年02月28日 99:99", "2025-02-28 99:99:00"},
        {"2024年02月29日 12:00", "2024-02-29 12:00:00"},
        {"2025-10-15", std::nullopt},
        {"2025年9月1日 10:00", std::nullopt},
        {"2025-10-15T09:30:00", std::nullopt},
        {"2025-10-15  09:30", std::nullopt},
        {"", std::nullopt},
    };
    // The capture ends before the checks, so that it holds the parser's output alone and failure
    // messages still reach the console.
    for (const DateCase& date_case : cases) {
        ::testing::internal::CaptureStdout();
        const auto parsed = parse_datetime_from_text(date_case.info);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(parsed, date_case.expected) << date_case.info;
        if (date_case.expected) {
            EXPECT_EQ(printed, "") << date_case.info;
        } else {
            EXPECT_EQ(printed, std::string("未找到时间信息，info=") + date_case.info + "\n");
        }
    }
}

// These texts match a pattern but fail the calendar check: 2023 has no 29 February, while the same
// day in 2024 is accepted above. Month 00, day 00 and year 0000 are refused as well.
TEST(ParseDatetimeFromText, AnImpossibleDateWrittenWithCharactersIsAnError) {
    for (const char* info :
         {"2025年13月01日 10:00", "2025年02月30日 10:00:00", "2025年00月10日 10:00",
          "2025年01月00日 10:00", "2023年02月29日 10:00", "0000年01月01日 10:00"}) {
        EXPECT_THROW(parse_datetime_from_text(info), InvalidDateError) << info;
    }
}

}  // namespace
}  // namespace tessel::crawler
