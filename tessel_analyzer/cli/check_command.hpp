#pragma once

#include <iosfwd>
#include <string>

namespace tessel::cli {

// tessel-query --check: reads the person workbook and prints one JSON object per person to
// out, in sheet order, with the keys full_name, id_number, mobile and address; then to err
// which column each field came from and how many persons lack an ID number, have one stored
// as a number that lost digits, or one whose check digit is wrong, naming their sheet rows.
// Returns the exit status: EXIT_BAD_INPUT for a workbook that cannot be read and for one in
// which no person has an ID number, saying why on err.
int run_check(const std::string& input, std::ostream& out, std::ostream& err);

}  // namespace tessel::cli
