#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <string_view>

#include <date/date.h>

namespace tessel::data {

// A payment time as local wall-clock time: the day and the time of day within it. Kept in
// two parts so that any four-digit year compares without overflow at nanosecond precision.
struct PaymentTime {
    date::local_days day;
    std::chrono::nanoseconds time_of_day{0};

    friend std::strong_ordering operator<=>(const PaymentTime&, const PaymentTime&) = default;
    friend bool operator==(const PaymentTime&, const PaymentTime&) = default;
};

// Reads a payment time from text (white space at both ends ignored). Accepted forms: a date
// "YYYY-MM-DD" or "YYYY/MM/DD" alone (midnight), or followed by " " or "T" and a time
// "HH:MM" or "HH:MM:SS" with optional fractional seconds, then optionally a zone "Z",
// "+HH", "+HHMM" or "+HH:MM" (or "-"). A zone is checked but not applied: the time is read
// as the wall-clock time it states. Anything else, trailing text included, is no time.
std::optional<PaymentTime> parse_payment_time(std::string_view text);

}  // namespace tessel::data
