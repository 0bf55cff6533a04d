#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessel::bench {

// `count` distinct 18-character resident ID numbers (region, birth date, sequence number and a
// valid check digit), the same list on every call.
std::vector<std::string> generated_id_numbers(std::size_t count);

}  // namespace tessel::bench
