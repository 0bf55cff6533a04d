#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessel::cli {

// How long a job waits for a login by default: a night.
inline constexpr int DEFAULT_LOGIN_WAIT_MINUTES = 720;
// The longest wait --login-wait takes: a week.
inline constexpr int MAX_LOGIN_WAIT_MINUTES = 7 * 24 * 60;

// What the command line asks tessel-query to do.
struct CommandLine {
    bool help = false;
    // Print the program's version and nothing else.
    bool version = false;
    bool check = false;
    // No argument at all: the plain batch entry with every default.
    bool plain = false;
    std::string input;   // the person workbook; empty: the build's default
    std::string output;  // the result workbook; empty: the build's default
    std::optional<int> port;
    bool headless = false;
    std::optional<std::string> mobile;
    bool unit = false;
    std::optional<std::string> portal_origin;
    bool resume = false;
    // Start anew over a result workbook that already holds results.
    bool overwrite = false;
    // Look the failed persons of a result workbook up once more, their rows replaced in place.
    bool retry_failed = false;
    // Lookup tabs that work at once; absent: one.
    std::optional<int> tabs;
    // After a page fault, wait and continue by itself until the job ends another way.
    bool auto_resume = false;
    // How long the job waits for the person when it finds the portal's login page, in
    // minutes; 0: no wait (the login checks and errors as without it).
    int login_wait_minutes = DEFAULT_LOGIN_WAIT_MINUTES;
    // The lookups click with the browser's own input events (see BatchOptions::native_clicks).
    bool native_clicks = false;
};

// A command line that cannot be followed; the text says why, in the user's language.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. Options take their value as the next
// argument or after "=" ("--input FILE", "--input=FILE").
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// The line printed for --version: the program's name and the version the window shows.
std::string version_text();

// The text printed for --help.
std::string usage_text();

}  // namespace tessel::cli
