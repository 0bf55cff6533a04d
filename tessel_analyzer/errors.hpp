#pragma once

#include <stdexcept>
#include <string>

namespace tessel {

// Nothing exists at the path of an input file.
class FileNotFoundError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file exists but is no readable workbook; the text names the file.
class WorkbookReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A workbook could not be written; the text names the file.
class WorkbookWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tessel
