#include "tessel_analyzer/data/payment_time.hpp"

#include <array>
#include <regex>
#include <sstream>
#include <string>

#include "tessel_analyzer/text.hpp"

namespace tessel::data {
namespace {

// Parses a value at the stream's position with the first of the date::parse formats that
// fits. A format that does not fit puts the stream back where it was, for the next one.
template <class Value, std::size_t N>
bool parse_with_any(std::istringstream& in, const std::array<const char*, N>& formats,
                    Value& value) {
    const auto start = in.tellg();
    for (const char* format : formats) {
        in >> date::parse(format, value);
        if (!in.fail()) {
            return true;
        }
        in.clear();
        in.seekg(start);
    }
    return false;
}

std::string rest_of(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest, '\0');
    return rest;
}

bool is_zone_suffix(const std::string& text) {
    static const std::regex zone(R"(Z|[+-]([01][0-9]|2[0-3])(:?[0-5][0-9])?)");
    return std::regex_match(text, zone);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads "<separator><time>[zone]" where the separator is one " " or "T". date::parse checks
// the ranges of hours, minutes and seconds only when it reads a whole time point, so the
// time is read as a time on the first day of the clock's epoch.
std::optional<std::chrono::nanoseconds> parse_time_of_day(const std::string& text) {
    if (text.size() < 2 || (text[0] != ' ' && text[0] != 'T') || !is_digit(text[1])) {
        return std::nullopt;
    }
    std::istringstream in("1970-01-01T" + text.substr(1));
    date::local_time<std::chrono::nanoseconds> on_epoch_day;
    if (!parse_with_any(in, std::array{"%Y-%m-%dT%H:%M:%S", "%Y-%m-%dT%H:%M"}, on_epoch_day)) {
        return std::nullopt;
    }
    const std::string zone = rest_of(in);
    if (!zone.empty() && !is_zone_suffix(zone)) {
        return std::nullopt;
    }
    return on_epoch_day.time_since_epoch();
}

}  // namespace

std::optional<PaymentTime> parse_payment_time(std::string_view text) {
    std::istringstream in(trim_text(text));
    PaymentTime time;
    if (!parse_with_any(in, std::array{"%Y-%m-%d", "%Y/%m/%d"}, time.day)) {
        return std::nullopt;
    }
    const std::string rest = rest_of(in);
    if (rest.empty()) {
        return time;
    }
    const auto time_of_day = parse_time_of_day(rest);
    if (!time_of_day) {
        return std::nullopt;
    }
    time.time_of_day = *time_of_day;
    return time;
}

}  // namespace tessel::data
