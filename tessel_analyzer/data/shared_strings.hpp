#pragma once

#include <string>
#include <vector>

namespace tessel::data {

class ZipArchive;

// The workbook's shared-string table in index order; empty when part is empty or absent.
std::vector<std::string> read_shared_strings(const ZipArchive& archive, const std::string& part);

}  // namespace tessel::data
