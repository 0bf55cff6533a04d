#pragma once

#include <string>
#include <vector>

#include "tessel_analyzer/data/sheet_reader.hpp"

namespace tessel::data {

// Reads the first worksheet of the xlsx file at path (by the rules of read_first_sheet_cells).
// Throws SheetFormatError saying what is wrong with the file.
SheetCells read_xlsx_first_sheet(const std::string& path);

}  // namespace tessel::data
