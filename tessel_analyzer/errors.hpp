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

// What cuts a wait short from outside of what it waits for: the stop, or a wait given no real
// time. Neither says anything about a page or a file, so neither is a std::exception: no handler
// of ordinary errors (`catch (const std::exception&)`) can take one for a page fault or a failed
// step and go on. Only a handler that names one of them, or `catch (...)`, meets it.
class WaitCutShort {
  public:
    const char* what() const noexcept { return text_; }

  protected:
    explicit WaitCutShort(const char* text) : text_(text) {}

  private:
    const char* text_;
};

// The run was asked to stop: whatever it waited for, it waits no longer.
class InterruptedError : public WaitCutShort {
  public:
    InterruptedError() : WaitCutShort("用户终止查询") {}
};

// A wait ran out while nothing of the program could run (the process was stopped, the computer
// slept or hung): what it waited for was given no real time, so its running out tells nothing.
class HeldUpError : public WaitCutShort {
  public:
    HeldUpError() : WaitCutShort("程序曾被暂停（如电脑睡眠或卡住），等待未能完成") {}
};

}  // namespace tessel
