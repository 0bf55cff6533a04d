#pragma once

#include <string>

namespace tessel::data {

// The workbook stream ("Workbook", or "Book" of Excel 5) of the compound file at path, after
// checking the compound file's header, its directory and the sector chains of the stream.
// Throws SheetFormatError naming the damage, saying that the file holds no workbook stream,
// or, for a workbook encrypted with an opening password (an xlsx package that Excel encrypts
// is such a compound file, with an EncryptedPackage stream), opening_password_error().
std::string read_workbook_stream(const std::string& path);

}  // namespace tessel::data
