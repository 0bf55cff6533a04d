#include "tessel_analyzer/data/sheet_builder.hpp"

#include "tessel_analyzer/data/sheet_format_error.hpp"

namespace tessel::data {

bool is_missing_value(const std::string& text) {
    return text.empty() || text == "NA" || text == "NULL";
}

void SheetBuilder::set_cell(std::size_t row, std::size_t column, std::string text, Kind kind) {
    if (is_missing_value(text)) {
        return;
    }
    if (kind == Kind::number) {
        mark_number(row, column);
    }
    if (rows_.size() <= row) {
        const std::size_t rows_before = rows_.capacity();
        const std::size_t width = rows_.empty() ? 0 : rows_.back().size();
        rows_.resize(row + 1);
        // Rows of a sheet are mostly as wide as the one before.
        rows_.back().reserve(width);
        count((rows_.capacity() - rows_before) * sizeof(SheetRow) + width * sizeof(std::string),
              row);
    }
    SheetRow& cells = rows_[row];
    if (cells.size() <= column) {
        const std::size_t cells_before = cells.capacity();
        cells.resize(column + 1);
        count((cells.capacity() - cells_before) * sizeof(std::string), row);
    }
    count(text.size(), row);
    cells[column] = std::move(text);
}

void SheetBuilder::mark_number(std::size_t row, std::size_t column) {
    if (number_cells_.size() <= row) {
        const std::size_t rows_before = number_cells_.capacity();
        number_cells_.resize(row + 1);
        count((number_cells_.capacity() - rows_before) * sizeof(std::vector<bool>), row);
    }
    std::vector<bool>& cells = number_cells_[row];
    if (cells.size() <= column) {
        const std::size_t bits_before = cells.capacity();
        cells.resize(column + 1);
        count((cells.capacity() - bits_before) / 8, row);
    }
    cells[column] = true;
}

void SheetBuilder::count(std::size_t bytes, std::size_t row) {
    // The total only grows: a cell set twice counts both texts.
    held_bytes_ += bytes;
    if (held_bytes_ > MAX_SHEET_BYTES) {
        throw SheetFormatError("文件过大：工作表展开后超过 " +
                               std::to_string(MAX_SHEET_BYTES >> 20) + " MB（读到第 " +
                               std::to_string(row + 1) + " 行），请删去多余的行和列或拆分后再试");
    }
}

}  // namespace tessel::data
