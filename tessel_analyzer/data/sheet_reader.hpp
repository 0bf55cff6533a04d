#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessel::data {

// One worksheet row: cell texts by column, a missing cell as the empty text. A row ends
// with its last cell holding a value, so rows differ in length; cells past the end of a
// row are missing.
using SheetRow = std::vector<std::string>;

// Whether the cell at row and column is marked in number_cells, whose rows may be short or
// missing.
inline bool is_marked(const std::vector<std::vector<bool>>& number_cells, std::size_t row,
                      std::size_t column) {
    return row < number_cells.size() && column < number_cells[row].size() &&
           number_cells[row][column];
}

// A worksheet as read: the rows of cell texts and, by row and column, which cells hold a
// number: a number cell, or a formula whose result is a number, not shown as a date. Texts,
// dates, truth values and errors are no numbers. A row of number_cells ends with its last
// number cell and may be missing altogether.
struct SheetCells {
    std::vector<SheetRow> rows;
    std::vector<std::vector<bool>> number_cells;

    bool holds_number(std::size_t row, std::size_t column) const {
        return is_marked(number_cells, row, column);
    }
};

// Reads the first worksheet (in the workbook's own sheet order) of an .xlsx or .xls file.
// The format is chosen by the file's first bytes, not its name. Every cell comes back as
// text: whole numbers as their plain digits exactly as the file holds them, other numbers
// in shortest decimal form, date-formatted numbers as "YYYY-MM-DD" (with " HH:MM:SS" when
// the time is not midnight), truth values as "TRUE"/"FALSE"; empty cells and the texts
// "NA" and "NULL" as the empty text. A formula cell gives the result the file keeps with it,
// by the same rules. The rows end with the last row in which some cell holds a value; empty
// rows before it are kept. Throws FileNotFoundError when nothing exists at the path and
// WorkbookReadError, with a message that names the file, for anything unreadable, a workbook
// with an opening password included.
SheetCells read_first_sheet_cells(const std::string& path);

// The rows of read_first_sheet_cells.
std::vector<SheetRow> read_first_sheet(const std::string& path);

}  // namespace tessel::data
