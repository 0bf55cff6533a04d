#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tessel_analyzer/data/sheet_reader.hpp"

namespace tessel::data {

// The most memory the rows of one sheet may take. A sheet of a few hundred thousand persons
// stays below it; a small file whose cells spread over far rows and columns, or repeat a long
// shared string, is refused before it fills the memory.
inline constexpr std::size_t MAX_SHEET_BYTES = std::size_t{160} << 20;

// Collects cell texts by position into rows, and which cells hold a number. Missing values
// (empty text, "NA", "NULL") are not stored, so the rows end with the last row holding a value
// and each row with its last cell holding one. Throws SheetFormatError saying that the file is
// too large once the rows would take more than MAX_SHEET_BYTES.
class SheetBuilder {
  public:
    enum class Kind { text, number };

    void set_cell(std::size_t row, std::size_t column, std::string text, Kind kind = Kind::text);
    SheetCells take() { return {std::move(rows_), std::move(number_cells_)}; }

  private:
    void mark_number(std::size_t row, std::size_t column);
    void count(std::size_t bytes, std::size_t row);

    std::vector<SheetRow> rows_;
    std::vector<std::vector<bool>> number_cells_;
    std::size_t held_bytes_ = 0;
};

// True for the texts that stand for a missing value.
bool is_missing_value(const std::string& text);

}  // namespace tessel::data
