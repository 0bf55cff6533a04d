#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tessel_analyzer/data/sheet_reader.hpp"

namespace tessel::data {

// Collects cell texts by position into rows. Missing values (empty text, "NA", "NULL") are
// not stored, so the rows end with the last row holding a value and each row with its last
// cell holding one.
class SheetBuilder {
  public:
    void set_cell(std::size_t row, std::size_t column, std::string text);
    std::vector<SheetRow> take_rows() { return std::move(rows_); }

  private:
    std::vector<SheetRow> rows_;
};

// True for the texts that stand for a missing value.
bool is_missing_value(const std::string& text);

}  // namespace tessel::data
