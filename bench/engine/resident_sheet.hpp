#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tessel::bench {

// Writes a person workbook "persons.xlsx" into the folder, one resident per ID number (a name
// made from the number and one mobile number for all); gives its path.
std::string write_resident_sheet(const std::filesystem::path& folder,
                                 const std::vector<std::string>& id_numbers);

// Checks the result workbook of a job over that sheet: one row per person, in sheet order,
// each with the resident's scheme the stand-in answers, except that the persons of
// `answered_busy` carry the portal's busy message in their remark instead. Throws, naming the
// first row at fault.
void check_resident_rows(const std::string& output_path, const std::vector<std::string>& id_numbers,
                         const std::set<std::string>& answered_busy = {});

}  // namespace tessel::bench
