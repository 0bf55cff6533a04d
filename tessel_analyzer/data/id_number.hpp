#pragma once

#include <string_view>

#include "tessel_analyzer/person_record.hpp"

namespace tessel::data {

// Whether text is an 18-character resident ID number whose last character is the check digit
// of the first 17 digits (weighted sum modulo 11, "X" or "x" standing for 10).
bool has_valid_check_digit(std::string_view text);

// The remark of a person whose ID number a sheet keeps as a number of 16 or more digits. Excel
// keeps a number to 15 significant digits, so such a number has lost its last digits: it is
// another person's ID number or nobody's, and the person is not looked up.
inline constexpr const char* ID_NUMBER_STORED_AS_NUMBER =
    "身份证号被存为数字，末几位已丢失，未查询；请将该列设为文本格式，重新输入身份证号";

// Whether the text of a number cell, taken for an ID number, has lost digits: it has 16 or
// more digits. The 15-digit ID numbers of old have not.
bool number_lost_id_digits(std::string_view number_text);

// Whether the person, or a result row, is one whose ID number was stored as a number and lost
// digits (its remark says so).
bool has_id_number_stored_as_number(const PersonRecord& person);

}  // namespace tessel::data
