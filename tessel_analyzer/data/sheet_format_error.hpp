#pragma once

#include <stdexcept>

namespace tessel::data {

// Why a workbook's content cannot be read, in words for the user. The reader's entry point
// adds the file's path and turns it into a WorkbookReadError.
class SheetFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tessel::data
