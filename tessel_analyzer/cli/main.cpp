#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "tessel_analyzer/cli/batch_command.hpp"
#include "tessel_analyzer/cli/check_command.hpp"
#include "tessel_analyzer/cli/command_line.hpp"
#include "tessel_analyzer/cli/exit_codes.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/platform/console.hpp"
#include "tessel_analyzer/platform/home_folder.hpp"

namespace {

// A batch also keeps its diagnostic lines in the settings folder, for support; without that
// folder the lines still reach standard output.
void open_batch_log() {
    const std::filesystem::path folder = tessel::platform::settings_folder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    tessel::open_diagnostic_log(folder / "tessel-query.log");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tessel::cli;
    std::ios::sync_with_stdio(false);
    tessel::platform::use_utf8_console();
    CommandLine command;
    try {
        command = parse_command_line(tessel::platform::utf8_arguments(argc, argv));
    } catch (const UsageError& failure) {
        std::cerr << "tessel-query: " << failure.what() << "\n\n" << usage_text();
        return EXIT_BAD_INPUT;
    }
    if (command.help) {
        std::cout << usage_text();
        return EXIT_DONE;
    }
    if (command.version) {
        std::cout << version_text();
        return EXIT_DONE;
    }
    if (command.check) {
        return run_check(command.input, std::cout, std::cerr);
    }
    open_batch_log();
    const bool progress_on_terminal = tessel::platform::is_terminal(2);
    // Diagnostic lines go to standard output; when that is the same terminal, progress gets
    // lines of its own instead of one line redrawn in place.
    const bool redraw_progress = progress_on_terminal && !tessel::platform::is_terminal(1);
    return run_batch(command, std::cerr, progress_on_terminal, redraw_progress);
}
