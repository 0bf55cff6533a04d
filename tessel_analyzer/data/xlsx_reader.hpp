#pragma once

#include <string>
#include <vector>

#include "tessel_analyzer/data/sheet_reader.hpp"

namespace tessel::data {

// Reads the first worksheet of the xlsx file at path (by the rules of read_first_sheet).
// Throws SheetFormatError saying what is wrong with the file.
std::vector<SheetRow> read_xlsx_first_sheet(const std::string& path);

}  // namespace tessel::data
