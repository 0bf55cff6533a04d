#include "tessel_analyzer/data/sheet_builder.hpp"

namespace tessel::data {

bool is_missing_value(const std::string& text) {
    return text.empty() || text == "NA" || text == "NULL";
}

void SheetBuilder::set_cell(std::size_t row, std::size_t column, std::string text) {
    if (is_missing_value(text)) {
        return;
    }
    if (rows_.size() <= row) {
        const std::size_t width = rows_.empty() ? 0 : rows_.back().size();
        rows_.resize(row + 1);
        // Rows of a sheet are mostly as wide as the one before.
        rows_.back().reserve(width);
    }
    SheetRow& cells = rows_[row];
    if (cells.size() <= column) {
        cells.resize(column + 1);
    }
    cells[column] = std::move(text);
}

}  // namespace tessel::data
