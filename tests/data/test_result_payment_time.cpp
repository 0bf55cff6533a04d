/*
 * Checks which texts parse_payment_time takes as a payment time and what it makes of them. One
 * table pairs readable texts with the day and time of day expected, another lists texts that must
 * give an empty optional, and each entry runs as a test of its own. A last test compares parsed
 * values with one another, as the result type can be ordered.
 */
#include <gtest/gtest.h>

#include "tessel_analyzer/data/payment_time.hpp"

namespace tessel::data {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr date::local_days kDay = date::local_days{date::year{2025} / 9 / 1};

struct ReadableCase {
    const char* text;
    date::local_days day;
    // Counted from midnight. {} in the table means zero, which is also what a date without a time
    // gives.
    nanoseconds time_of_day;
};

class PaymentTimeReadable : public testing::TestWithParam<ReadableCase> {};

TEST_P(PaymentTimeReadable, GivesTheWallClockTime) {
    const ReadableCase& c = GetParam();
    const auto time = parse_payment_time(c.text);
    // Stops the test on an empty optional, since the next lines dereference it.
    ASSERT_TRUE(time.has_value()) << c.text;
    EXPECT_EQ(time->day, c.day) << c.text;
    EXPECT_EQ(time->time_of_day, c.time_of_day) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PaymentTimeReadable,
    testing::Values(
        ReadableCase{"2025-09-01", kDay, {}},
        ReadableCase{"2025-09-01 10:20:30", kDay, hours(10) + minutes(20) + seconds(30)},
        ReadableCase{"2025-09-01T10:20:30", kDay, hours(10) + minutes(20) + seconds(30)},
        ReadableCase{"2025-09-01 10:20", kDay, hours(10) + minutes(20)},
        ReadableCase{"2025-09-01T10:20", kDay, hours(10) + minutes(20)},
        ReadableCase{"2025-09-01 00:00:00.5", kDay, nanoseconds(500'000'000)},
        ReadableCase{"2025-09-01 00:00:00.000000001", kDay, nanoseconds(1)},
        ReadableCase{"2025/09/01", kDay, {}},
        ReadableCase{"2025/09/01 23:59:59", kDay, hours(23) + minutes(59) + seconds(59)},
        // A zone is checked, not applied: the wall-clock time stays as written.
        ReadableCase{"2025-09-01T00:30:00+08:00", kDay, minutes(30)},
        ReadableCase{"2025-09-01T00:30:00-0500", kDay, minutes(30)},
        ReadableCase{"2025-09-01 00:30+08", kDay, minutes(30)},
        ReadableCase{"2025-09-01T00:30:00.25Z", kDay, minutes(30) + nanoseconds(250'000'000)},
        // White space at the ends, ideographic space included, is ignored.
        ReadableCase{" 2025-09-01\t", kDay, {}},
        ReadableCase{"\u30002025-09-01 00:00:01\u3000", kDay, seconds(1)},
        ReadableCase{"2024-02-29", date::local_days{date::year{2024} / 2 / 29}, {}}));

class PaymentTimeUnreadable : public testing::TestWithParam<const char*> {};

TEST_P(PaymentTimeUnreadable, GivesNoTime) {
    EXPECT_FALSE(parse_payment_time(GetParam()).has_value()) << GetParam();
}

// Near misses of the readable forms: an hour without minutes, hour 24, 29 February outside a leap
// year, a one-digit zone hour, a space before the zone, a zone after a bare date. Ten fraction
// digits are refused because nanoseconds hold nine.
INSTANTIATE_TEST_SUITE_P(
    Texts, PaymentTimeUnreadable,
    testing::Values("", "   ", "无", "暂无缴费记录", "2025-09-01x", "2025-09-01 10:20:30 extra",
                    "2025-09-01 10", "2025-09-01 24:00:00", "2025-09-01 23:60",
                    "2025-09-01 10:20:61", "2025-02-29", "2025-13-01", "2025-09-32",
                    "2025-09-01 10:20:30+24:00", "2025-09-01 10:20:30+8:00",
                    "2025-09-01 10:20:30 +08:00", "2025-09-01+08:00", "2025.09.01", "20250901",
                    "2025-09-01 10:20:30.0000000001", "2025-09-01  10:20", "2025-09-0110:20",
                    "2025-09-01T 10:20", "2025-09-01 10: 20"));

TEST(PaymentTime, OrdersByDayThenTimeOfDay) {
    const auto midnight = parse_payment_time("2025-09-01");
    const auto one_second_later = parse_payment_time("2025-09-01 00:00:01");
    // The latest time of day on the earlier day: a comparison that looked at the time first would
    // put it after midnight of the next day.
    const auto day_before_late = parse_payment_time("2025-08-31 23:59:59.999999999");
    ASSERT_TRUE(midnight && one_second_later && day_before_late);
    EXPECT_LT(*midnight, *one_second_later);
    EXPECT_LT(*day_before_late, *midnight);
    // Different spellings of one moment are equal, so no trace of the form is kept in the value.
    EXPECT_EQ(*midnight, *parse_payment_time("2025/09/01 00:00:00"));
}

}  // namespace
}  // namespace tessel::data
