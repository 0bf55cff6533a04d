#pragma once

#include <string_view>

namespace tessel::data {

// Whether text is an 18-character resident ID number whose last character is the check digit
// of the first 17 digits (weighted sum modulo 11, "X" or "x" standing for 10).
bool has_valid_check_digit(std::string_view text);

}  // namespace tessel::data
