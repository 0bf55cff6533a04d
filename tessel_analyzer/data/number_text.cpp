/*
 * Turns the numbers and dates of a spreadsheet into plain text. number_text splits its input into
 * digits and a point position, writes whole numbers from those digits alone and sends the rest
 * through a double to double_text, so a long whole number keeps its digits. serial_date_text
 * computes a calendar date from a day count, while iso_date_text only checks and cuts text; both
 * write dates and times in the same form.
 */
#include "tessel_analyzer/data/number_text.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

namespace tessel::data {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number split into its significant digits and the position of the decimal point
// among them: value = 0.DIGITS x 10^point_position, sign aside.
struct Decimal {
    bool negative = false;
    std::string digits;
    // With digits "138", position 3 means 138, position 5 means 13800 and position 0 means 0.138.
    long long point_position = 0;
};

// Splits raw into a Decimal when it has the form [+-]digits[.digits][(e|E)[+-]digits].
std::optional<Decimal> parse_decimal(std::string_view raw) {
    Decimal decimal;
    std::size_t i = 0;
    if (i < raw.size() && (raw[i] == '-' || raw[i] == '+')) {
        decimal.negative = raw[i] == '-';
        ++i;
    }
    // Counts the digits before the point from the first significant one. For "0.001" it ends at
    // -2, since the two zeros after the point each take one off: 0.1 x 10^-2.
    long long integer_digits = 0;
    bool seen_point = false;
    bool seen_digit = false;
    for (; i < raw.size(); ++i) {
        const char c = raw[i];
        if (is_digit(c)) {
            seen_digit = true;
            if (c == '0' && decimal.digits.empty()) {
                // A leading zero carries no significance; it only moves the point.
                integer_digits -= seen_point ? 1 : 0;
                continue;
            }
            decimal.digits += c;
            integer_digits += seen_point ? 0 : 1;
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    // At least one digit is required, so "", "-" and "." are refused while ".5" and "5." pass.
    if (!seen_digit) {
        return std::nullopt;
    }
    long long exponent = 0;
    if (i < raw.size() && (raw[i] == 'e' || raw[i] == 'E')) {
        ++i;
        bool negative_exponent = false;
        if (i < raw.size() && (raw[i] == '-' || raw[i] == '+')) {
            negative_exponent = raw[i] == '-';
            ++i;
        }
        if (i == raw.size()) {
            return std::nullopt;
        }
        for (; i < raw.size() && is_digit(raw[i]); ++i) {
            // Any exponent this large is out of a double's range; stop growing it.
            exponent = std::min<long long>(exponent * 10 + (raw[i] - '0'), 100000);
        }
        exponent = negative_exponent ? -exponent : exponent;
    }
    // Whatever stopped the scan early, such as the second point of "1.2.3" or the "x" of "1ex",
    // makes the text no number.
    if (i != raw.size()) {
        return std::nullopt;
    }
    // Without trailing zeros, "120" and "1.20E2" both become digits "12" at position 3.
    // number_text relies on this: a value is whole exactly when its point does not fall before the
    // last digit kept.
    while (!decimal.digits.empty() && decimal.digits.back() == '0') {
        decimal.digits.pop_back();
    }
    decimal.point_position = integer_digits + exponent;
    return decimal;
}

std::optional<double> parse_double(std::string_view raw) {
    // std::from_chars accepts a leading minus but no leading plus.
    if (!raw.empty() && raw.front() == '+') {
        raw.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    if (error != std::errc() || end != raw.data() + raw.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string two_digits(unsigned value) {
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// Expects 0 to 86399, the seconds within one day.
std::string time_text(long long seconds_of_day) {
    const auto seconds = static_cast<unsigned>(seconds_of_day);
    return two_digits(seconds / 3600) + ":" + two_digits(seconds / 60 % 60) + ":" +
           two_digits(seconds % 60);
}

std::string date_text(std::chrono::sys_days day) {
    const std::chrono::year_month_day date(day);
    const auto year = static_cast<unsigned>(static_cast<int>(date.year()));
    // The year is written as two pairs, 1999 as "19" and "99", which pads early years to four
    // digits.
    return two_digits(year / 100) + two_digits(year % 100) + "-" +
           two_digits(static_cast<unsigned>(date.month())) + "-" +
           two_digits(static_cast<unsigned>(date.day()));
}

// Checks the length first, so callers may ask about positions past the end of text.
bool digits_at(std::string_view text, std::size_t position, std::size_t count) {
    if (text.size() < position + count) {
        return false;
    }
    for (std::size_t i = position; i < position + count; ++i) {
        if (!is_digit(text[i])) {
            return false;
        }
    }
    return true;
}

// "HH:MM:SS" or "HH:MM" at the start of text (fractions and zones after it are dropped).
std::optional<std::string> iso_time_text(std::string_view text) {
    if (!digits_at(text, 0, 2) || text.size() < 5 || text[2] != ':' || !digits_at(text, 3, 2)) {
        return std::nullopt;
    }
    if (text.size() >= 8 && text[5] == ':' && digits_at(text, 6, 2)) {
        return std::string(text.substr(0, 8));
    }
    return std::string(text.substr(0, 5)) + ":00";
}

}  // namespace

std::optional<std::string> number_text(std::string_view raw) {
    const std::optional<Decimal> decimal = parse_decimal(raw);
    if (!decimal) {
        return std::nullopt;
    }
    // Zero in any spelling has no significant digits; "-0.00" loses its sign here.
    if (decimal->digits.empty()) {
        return "0";
    }
    const auto digit_count = static_cast<long long>(decimal->digits.size());
    // Some digits stand after the point: "0.25" has digits "25" at position 0. Only such numbers
    // pass through a double.
    if (decimal->point_position < digit_count) {
        const std::optional<double> value = parse_double(raw);
        return value ? std::optional<std::string>(double_text(*value)) : std::nullopt;
    }
    // A whole number of more than 309 digits lies beyond the largest double.
    if (decimal->point_position > 309) {
        return std::nullopt;
    }
    std::string text = decimal->negative ? "-" : "";
    text += decimal->digits;
    // Restores the zeros that parse_decimal removed or the exponent stood for: "1.38E10" has three
    // digits at position 11, so eight zeros follow.
    text.append(static_cast<std::size_t>(decimal->point_position - digit_count), '0');
    return text;
}

std::string double_text(double value) {
    // std::to_chars would write negative zero as "-0".
    if (value == 0) {
        return "0";
    }
    // Fixed notation of the largest double takes 309 digits; the smallest subnormal 1076.
    std::array<char, 1100> buffer{};
    // Given no precision, std::to_chars writes the fewest digits that read back as the same
    // double. It adds no terminator, so result.ptr marks the end of the text.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

std::optional<std::string> serial_date_text(double serial, bool date1904) {
    constexpr double kLastSerial = 2958466.0;  // 10000-01-01 in the 1900 date system
    // The negated comparison refuses NaN as well, which a plain serial < 0 would let through.
    if (!(serial >= 0) || serial >= kLastSerial) {
        return std::nullopt;
    }
    // Rounds to whole seconds before splitting off the day, so that 1.999999 carries over to
    // midnight of day 2 and no time of 24:00:00 can arise.
    const auto total_seconds = std::llround(serial * 86400.0);
    const long long days = total_seconds / 86400;
    const long long seconds = total_seconds % 86400;
    using std::chrono::sys_days;
    sys_days day;
    if (date1904) {
        day = sys_days(std::chrono::year(1904) / 1 / 1) + std::chrono::days(days);
    } else if (days == 0) {
        // In the 1900 system day 0 is no calendar date, so only the time is written.
        return time_text(seconds);
    } else if (days < 60) {
        // Serial 1 is 1900-01-01. Excel counts a 29 February 1900 that never was as serial
        // 60, so from 61 on the count starts one day earlier.
        day = sys_days(std::chrono::year(1899) / 12 / 31) + std::chrono::days(days);
    } else {
        // Serial 61 gives 1900-03-01. Serial 60, the day that never was, comes out as 1900-02-28,
        // as serial 59 does.
        day = sys_days(std::chrono::year(1899) / 12 / 30) + std::chrono::days(days);
    }
    return seconds == 0 ? date_text(day) : date_text(day) + " " + time_text(seconds);
}

std::string iso_date_text(std::string_view raw) {
    // The length test stands before the single characters are read, which keeps raw[4] and raw[7]
    // within the text.
    const bool has_date = digits_at(raw, 0, 4) && raw.size() >= 10 && raw[4] == '-' &&
                          digits_at(raw, 5, 2) && raw[7] == '-' && digits_at(raw, 8, 2);
    if (!has_date) {
        const std::optional<std::string> time = iso_time_text(raw);
        return time ? *time : std::string(raw);
    }
    std::string text(raw.substr(0, 10));
    if (raw.size() > 10 && (raw[10] == 'T' || raw[10] == ' ')) {
        const std::optional<std::string> time = iso_time_text(raw.substr(11));
        // Midnight is left out, as in serial_date_text: "2024-05-01T00:00:00" reads "2024-05-01".
        if (time && *time != "00:00:00") {
            text += " " + *time;
        }
    }
    return text;
}

}  // namespace tessel::data
