#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessel::data {

class ZipArchive;

// The most memory the shared-string table may take; a workbook of a few hundred thousand
// persons stays below it.
inline constexpr std::size_t MAX_SHARED_STRING_BYTES = std::size_t{96} << 20;

// The workbook's shared-string table in index order; empty when part is empty or absent.
// Throws SheetFormatError saying that the file is too large when the table would take more
// than MAX_SHARED_STRING_BYTES.
std::vector<std::string> read_shared_strings(const ZipArchive& archive, const std::string& part);

}  // namespace tessel::data
