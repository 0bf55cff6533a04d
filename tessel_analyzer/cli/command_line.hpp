#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tessel::cli {

// What the command line asks tessel-query to do.
struct CommandLine {
    bool help = false;
    bool check = false;
    std::string input;  // the person workbook
};

// A command line that cannot be followed; the text says why, in the user's language.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. Options take their value as the next
// argument or after "=" ("--input FILE", "--input=FILE").
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// The text printed for --help.
std::string usage_text();

}  // namespace tessel::cli
