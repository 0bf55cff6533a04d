#pragma once

#include <stdexcept>
#include <string>
#include <utility>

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

// No person of the person workbook has an ID number, so a job would look nobody up. The text
// says what the sheet needs; log_text is the same without the sheet's own cells.
class NoIdNumbersError : public std::runtime_error {
  public:
    NoIdNumbersError(const std::string& text, std::string log_text)
        : std::runtime_error(text), log_text_(std::move(log_text)) {}
    const std::string& log_text() const { return log_text_; }

  private:
    std::string log_text_;
};

// A workbook could not be written; the text names the file.
class WorkbookWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tessel
