#pragma once

#include <string>
#include <vector>

namespace tessel::data {

// One worksheet row: cell texts by column, a missing cell as the empty text. A row ends
// with its last cell holding a value, so rows differ in length; cells past the end of a
// row are missing.
using SheetRow = std::vector<std::string>;

// Reads the first worksheet (in the workbook's own sheet order) of an .xlsx or .xls file.
// The format is chosen by the file's first bytes, not its name. Every cell comes back as
// text: whole numbers as their plain digits exactly as the file holds them, other numbers
// in shortest decimal form, date-formatted numbers as "YYYY-MM-DD" (with " HH:MM:SS" when
// the time is not midnight), truth values as "TRUE"/"FALSE"; empty cells and the texts
// "NA" and "NULL" as the empty text. The rows end with the last row in which some cell holds a
// value; empty rows before it are kept. Throws FileNotFoundError when nothing exists at the path
// and WorkbookReadError, with a message that names the file, for anything unreadable.
std::vector<SheetRow> read_first_sheet(const std::string& path);

}  // namespace tessel::data
