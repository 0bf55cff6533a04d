#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "tessel_analyzer/cli/batch_command.hpp"
#include "tessel_analyzer/cli/check_command.hpp"
#include "tessel_analyzer/cli/command_line.hpp"
#include "tessel_analyzer/cli/exit_codes.hpp"

int main(int argc, char** argv) {
    using namespace tessel::cli;
    std::ios::sync_with_stdio(false);
    CommandLine command;
    try {
        command = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& failure) {
        std::cerr << "tessel-query: " << failure.what() << "\n\n" << usage_text();
        return EXIT_BAD_INPUT;
    }
    if (command.help) {
        std::cout << usage_text();
        return EXIT_DONE;
    }
    if (command.check) {
        return run_check(command.input, std::cout, std::cerr);
    }
    const bool progress_on_terminal = isatty(2) != 0;
    // Diagnostic lines go to standard output; when that is the same terminal, progress gets
    // lines of its own instead of one line redrawn in place.
    const bool redraw_progress = progress_on_terminal && isatty(1) == 0;
    return run_batch(command, std::cerr, progress_on_terminal, redraw_progress);
}
