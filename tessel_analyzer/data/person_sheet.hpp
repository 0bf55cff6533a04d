#pragma once

#include <string>
#include <vector>

#include "tessel_analyzer/person_record.hpp"

namespace tessel::data {

// Reads the person workbook at excel_path: one record per data row in sheet order, each with
// exactly full_name, id_number, mobile and address (trimmed, empty when not found).
// Throws FileNotFoundError("未找到输入文件: {excel_path}") when nothing exists at the path and
// WorkbookReadError for a file that is no readable workbook.
std::vector<PersonRecord> load_person_info(const std::string& excel_path);

}  // namespace tessel::data
