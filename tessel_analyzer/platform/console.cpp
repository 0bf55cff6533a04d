/*
 * Gives the rest of the program one way to read arguments and handle terminals, with a Windows and
 * a POSIX body chosen at compile time.
 */
#include "tessel_analyzer/platform/console.hpp"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the two below build on its types.
#include <io.h>
#include <shellapi.h>

#include "tessel_analyzer/platform/utf8_path.hpp"
#else
#include <unistd.h>
#endif

namespace tessel::platform {

#ifdef _WIN32

std::vector<std::string> utf8_arguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    // Starting at 1 skips the program name; when the command line cannot be split, wide is null
    // and the list stays empty.
    for (int index = 1; wide && index < count; ++index) {
        arguments.push_back(utf8_from_path(std::filesystem::path(wide[index])));
    }
    // The array comes from CommandLineToArgvW as one block, so a single LocalFree releases it.
    LocalFree(wide);
    return arguments;
}

void use_utf8_console() {
    SetConsoleOutputCP(CP_UTF8);
}

bool is_terminal(int stream) {
    return _isatty(stream) != 0;
}

#else

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

void use_utf8_console() {}

bool is_terminal(int stream) {
    return isatty(stream) != 0;
}

#endif

}  // namespace tessel::platform
