#include "id_numbers.hpp"

#include <cstdio>

namespace tessel::bench {
namespace {

// The check character of the first 17 digits (weights 2^(17-i) mod 11, as the ID card uses).
char check_character(const std::string& first17) {
    static constexpr int WEIGHTS[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static constexpr const char* CHECK = "10X98765432";
    int sum = 0;
    for (std::size_t i = 0; i < 17; ++i) {
        sum += (first17[i] - '0') * WEIGHTS[i];
    }
    return CHECK[sum % 11];
}

}  // namespace

std::vector<std::string> generated_id_numbers(std::size_t count) {
    std::vector<std::string> numbers;
    numbers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A thousand sequence numbers per birth year, from 1960 on.
        char first17[18];
        std::snprintf(first17, sizeof first17, "110101%04u0101%03u",
                      static_cast<unsigned>(1960 + i / 1000 % 60), static_cast<unsigned>(i % 1000));
        std::string number(first17);
        number += check_character(number);
        numbers.push_back(std::move(number));
    }
    return numbers;
}

}  // namespace tessel::bench
