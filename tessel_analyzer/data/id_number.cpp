#include "tessel_analyzer/data/id_number.hpp"

#include <algorithm>
#include <array>

namespace tessel::data {

bool has_valid_check_digit(std::string_view text) {
    constexpr std::array<int, 17> kWeights = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    constexpr std::string_view kCheckCharacters = "10X98765432";
    if (text.size() != 18) {
        return false;
    }
    int sum = 0;
    for (std::size_t i = 0; i < kWeights.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        sum += (text[i] - '0') * kWeights[i];
    }
    const char last = text[17] == 'x' ? 'X' : text[17];
    // A sum of 200 leaves 2 modulo 11, and index 2 holds "X".
    return last == kCheckCharacters[static_cast<std::size_t>(sum % 11)];
}

bool number_lost_id_digits(std::string_view number_text) {
    constexpr std::ptrdiff_t kDigitsExcelKeeps = 15;
    return std::count_if(number_text.begin(), number_text.end(),
                         [](char c) { return c >= '0' && c <= '9'; }) > kDigitsExcelKeeps;
}

bool has_id_number_stored_as_number(const PersonRecord& person) {
    return field_of(person, field::remark) == ID_NUMBER_STORED_AS_NUMBER;
}

}  // namespace tessel::data
