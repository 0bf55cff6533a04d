#pragma once

#include <string>
#include <vector>

namespace tessel::platform {

// The program's arguments, without the program name, as UTF-8 text. On Windows they are
// read from the wide command line: main's argv holds them in the ANSI code page, which
// cannot carry every Chinese folder name.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Makes a Windows console show the program's UTF-8 output as text; output that goes to a
// file or a pipe is UTF-8 either way. Elsewhere it does nothing.
void use_utf8_console();

// Whether the standard stream with this number (1 output, 2 error) is a terminal.
bool is_terminal(int stream);

}  // namespace tessel::platform
