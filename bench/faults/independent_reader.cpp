/*
 * Runs a short openpyxl script in a Python process and returns the ID numbers it prints, one per
 * line.
 */
#include "independent_reader.hpp"

#include <stdexcept>

#include "program_run.hpp"

namespace tessel::bench {
namespace {

constexpr const char* PYTHON = "/usr/bin/python3";

// An empty cell prints an empty line, which keeps the result aligned with the sheet's rows. A
// missing header makes index() raise, so Python exits with a nonzero status.
constexpr const char* READ_ID_NUMBERS = R"(
import sys, openpyxl
rows = list(openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0].iter_rows(values_only=True))
column = list(rows[0]).index("身份证号") if rows else 0
for row in rows[1:]:
    print("" if row[column] is None else row[column])
)";

}  // namespace

std::vector<std::string> openpyxl_id_numbers(const std::string& workbook) {
    const ProgramRun run =
        run_program(PYTHON, {"-c", READ_ID_NUMBERS, workbook}, {}, std::chrono::seconds(60));
    if (run.exit_status != 0) {
        std::string message = "openpyxl cannot read " + workbook;
        // Python writes its traceback to stderr; these lines carry openpyxl's reason into the
        // exception.
        for (const auto& line : run.err) {
            message += "\n    " + line.text;
        }
        throw std::runtime_error(message);
    }
    std::vector<std::string> id_numbers;
    for (const auto& line : run.out) {
        id_numbers.push_back(line.text);
    }
    return id_numbers;
}

}  // namespace tessel::bench
