#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tessel_analyzer/data/biff_records.hpp"

namespace tessel::data {

// A formula cell of a worksheet with the result that the file keeps with its formula.
struct FormulaCell {
    std::size_t row;
    std::size_t column;
    std::string text;
    bool number;
};

// The formula cells of the first worksheet (the first in the workbook's sheet list, as FreeXL
// counts them) of an Excel 97-2003 (BIFF8) workbook stream, which FreeXL passes over. Each
// gives its cached result by the xlsx reader's rules: a number by its shortest decimal form, or
// as a date when the cell's format shows one; a text (from the STRING record after the
// formula); "TRUE"/"FALSE"; an error as Excel shows it ("#N/A"); an empty text. Formulas of
// older (BIFF5) workbooks are not read. Throws SheetFormatError for a formula cell outside
// Excel 97's grid.
std::vector<FormulaCell> first_sheet_formula_cells(const std::vector<BiffRecord>& records);

}  // namespace tessel::data
