#pragma once

#include <iosfwd>
#include <string>

namespace tessel::cli {

// tessel-query --check: reads the person workbook and prints one JSON object per person to
// out, in sheet order, with the keys full_name, id_number, mobile and address; then to err
// which column each field came from and how many persons lack an ID number or have one
// whose check digit is wrong. Returns the exit status; failures go to err.
int run_check(const std::string& input, std::ostream& out, std::ostream& err);

}  // namespace tessel::cli
