#pragma once

#include <string>
#include <vector>

namespace tessel::data {

// One worksheet row: cell texts by column, a missing cell as the empty text.
using SheetRow = std::vector<std::string>;

// Reads the first worksheet (in the workbook's own sheet order) of an .xlsx or .xls file.
// Every cell comes back as text; empty cells and the texts "NA" and "NULL" as the empty
// text. The rows end with the last row in which some cell holds a value; empty rows before
// it are kept. Throws FileNotFoundError when nothing exists at the path and
// WorkbookReadError, with a message that names the file, for anything unreadable.
std::vector<SheetRow> read_first_sheet(const std::string& path);

}  // namespace tessel::data
