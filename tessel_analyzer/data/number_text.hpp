#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessel::data {

// The text of a number as a spreadsheet file writes it ("13800138000", "1.3800138E10",
// "0.25"): a whole number as its plain decimal digits exactly as written, never rounded
// through a floating-point value and without fraction part or exponent; any other number in
// its shortest decimal form that reads back as the same double. Nothing when raw is no
// number or lies outside the range of a double.
std::optional<std::string> number_text(std::string_view raw);

// The shortest decimal form of a double without exponent ("0.1", "13800138000").
std::string double_text(double value);

// An Excel date serial as "YYYY-MM-DD", with " HH:MM:SS" when the time is not midnight; a
// serial below 1 in the 1900 date system holds a time of day only and reads as "HH:MM:SS".
// Nothing for negative serials and serials past 9999-12-31.
std::optional<std::string> serial_date_text(double serial, bool date1904);

// An ISO 8601 date or time as the "d" cell type stores it, in the same form as a date
// serial; texts that are no such date come back unchanged.
std::string iso_date_text(std::string_view raw);

}  // namespace tessel::data
