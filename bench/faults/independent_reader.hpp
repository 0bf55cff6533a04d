#pragma once

#include <string>
#include <vector>

namespace tessel::bench {

// The ID numbers of a result workbook's rows as openpyxl (Debian's /usr/bin/python3) reads
// them, the column found by its header "身份证号": a check of a workbook left by a stopped
// job that does not rest on the program's own reader. Throws with openpyxl's message when it
// cannot read the workbook.
std::vector<std::string> openpyxl_id_numbers(const std::string& workbook);

}  // namespace tessel::bench
