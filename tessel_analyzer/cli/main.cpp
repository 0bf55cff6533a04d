#include <iostream>
#include <string>
#include <vector>

#include "tessel_analyzer/cli/check_command.hpp"
#include "tessel_analyzer/cli/command_line.hpp"

int main(int argc, char** argv) {
    using namespace tessel::cli;
    std::ios::sync_with_stdio(false);
    CommandLine command;
    try {
        command = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& failure) {
        std::cerr << "tessel-query: " << failure.what() << "\n\n" << usage_text();
        return 2;
    }
    if (command.help) {
        std::cout << usage_text();
        return 0;
    }
    if (command.check) {
        return run_check(command.input, std::cout, std::cerr);
    }
    std::cerr << usage_text();
    return 2;
}
