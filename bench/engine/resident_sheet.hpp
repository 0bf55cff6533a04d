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

// What the rows of a job over that sheet must hold besides the resident's scheme the stand-in
// answers.
struct ExpectedRemarks {
    // Persons whose last search was answered busy: the portal's busy message in the remark.
    std::set<std::string> answered_busy;
    // Persons the job gave up on: a failed lookup's remark ("发生异常"), the portal's columns
    // empty.
    std::set<std::string> given_up;
};

// Checks the result workbook of a job over that sheet: one row per person, in sheet order, each
// as the stand-in answers or as `remarks` says. Throws, naming the first row at fault.
void check_resident_rows(const std::string& output_path, const std::vector<std::string>& id_numbers,
                         const ExpectedRemarks& remarks = {});

// Checks the result workbook of a job over that sheet that was cut short: each row a person of
// the sheet, in sheet order, none twice, each right as above. Gives the rows' ID numbers.
// Throws, naming the first row at fault.
std::vector<std::string> check_partial_resident_rows(const std::string& output_path,
                                                     const std::vector<std::string>& id_numbers,
                                                     const ExpectedRemarks& remarks = {});

}  // namespace tessel::bench
