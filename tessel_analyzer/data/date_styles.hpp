#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessel::data {

class ZipArchive;

// For each cell format of styles.xml (the index a cell's s attribute names), whether it
// shows its number as a date or time. Empty when part is empty or absent.
std::vector<bool> read_date_styles(const ZipArchive& archive, const std::string& part);

// Whether a built-in number format id is a date or time format (the East Asian built-ins
// 27-36 and 50-58 included, which Chinese Excel uses for its date formats).
bool is_builtin_date_format(unsigned format_id);

// Whether a custom number format code shows a date or time: after quoted texts, escaped
// characters, fills, paddings and bracketed colours or locales are set aside, it still
// holds a day, month, year, hour or second code.
bool is_date_format_code(std::string_view code);

}  // namespace tessel::data
