// Reads a generated person sheet with our reader and with openpyxl's read-only mode on the
// same files in the same run, and prints the times, their ratio and our peak memory.
// Usage: bench_data_read [ROWS] [PYTHON]   (defaults: 100000 /usr/bin/python3)
// The program starts itself with --measure FILE REPEATS to read in a fresh process, so that
// the peak memory it reports is that of reading alone.

#include <stdlib.h>
#include <sys/resource.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_command.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/sheet_reader.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kOurRepeats = 5;
constexpr int kPeerRepeats = 2;

struct Timing {
    std::vector<double> wall;
    std::vector<double> cpu;
};

// Sorts its own copy, so the caller's run order stays. The list must not be empty. An even count
// gives the upper of the two middle values: for {3, 5} the index is 2 / 2 = 1 and the result is 5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The prefix selects the pair of keys to read, so one output can be parsed twice: "persons_" picks
// persons_wall and persons_cpu, the default picks wall and cpu.
Timing timings_of(const std::string& json_lines, const std::string& prefix = "") {
    Timing timing;
    std::istringstream lines(json_lines);
    for (std::string line; std::getline(lines, line);) {
        // Lines that are not JSON objects are skipped, such as the closing peak_kb line that
        // measure prints.
        if (line.starts_with("{")) {
            const nlohmann::json run = nlohmann::json::parse(line);
            timing.wall.push_back(run[prefix + "wall"]);
            timing.cpu.push_back(run[prefix + "cpu"]);
        }
    }
    return timing;
}

// Gives its result in two ways: the wall seconds are returned, the processor seconds are appended
// to the list. std::clock counts the processor time of the whole process.
template <typename Read>
double seconds_of(std::vector<double>& cpu_seconds, Read&& read) {
    const auto wall = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    read();
    cpu_seconds.push_back(static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
}

// The --measure mode: reads the file REPEATS times with read_first_sheet (the reader alone,
// the same job as the openpyxl peer) and with load_person_info (the whole person sheet, as
// the batch reads it); prints one JSON line per read, then the peak resident memory in
// kilobytes.
int measure(const std::string& path, int repeats) {
    std::size_t persons = 0;
    for (int i = 0; i < repeats; ++i) {
        // A fresh list for each repeat, so that cpu[0] belongs to read_first_sheet and cpu[1] to
        // load_person_info; swapping the two calls would swap the figures.
        std::vector<double> cpu;
        const double sheet_wall =
            seconds_of(cpu, [&] { return tessel::data::read_first_sheet(path).size(); });
        const double persons_wall =
            seconds_of(cpu, [&] { persons = tessel::data::load_person_info(path).size(); });
        // Streamed without a width, the object stays on one line, which timings_of needs because
        // it parses line by line.
        std::cout << nlohmann::json{{"wall", sheet_wall},
                                    {"cpu", cpu[0]},
                                    {"persons_wall", persons_wall},
                                    {"persons_cpu", cpu[1]}}
                  << '\n';
    }
    // ru_maxrss is a high-water mark of the process, so it covers both functions over all repeats.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // compare finds the figures by the words "peak_kb " and " persons ", so this text and the
    // offsets there must change together.
    std::cout << "peak_kb " << usage.ru_maxrss << " persons " << persons << '\n';
    return 0;
}

// The same persons as the openpyxl sheet, written by libxlsxwriter with a shared-string
// table, as Excel itself saves workbooks.
void write_shared_strings_copy(const fs::path& source, const fs::path& target) {
    const std::vector<tessel::data::SheetRow> rows = tessel::data::read_first_sheet(source);
    // The workbook owns the sheet and the format made from it; workbook_close frees all three.
    lxw_workbook* workbook = workbook_new(target.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "人员");
    lxw_format* date_format = workbook_add_format(workbook);
    format_set_num_format(date_format, "yyyy-mm-dd");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const auto row = static_cast<lxw_row_t>(r);
            const auto column = static_cast<lxw_col_t>(c);
            const std::string& text = rows[r][c];
            // Row 0 is the header and stays text. Below it, columns 0 and 3 must hold numbers, as
            // std::stod throws on empty or non-numeric text.
            if (r > 0 && (c == 0 || c == 3)) {
                worksheet_write_number(sheet, row, column, std::stod(text), nullptr);
            } else if (r > 0 && c == 5) {
                // Cuts the date by position: "2025-08-15" gives 2025 from offset 0, 8 from offset
                // 5 and 15 from offset 8.
                lxw_datetime date{std::stoi(text.substr(0, 4)),
                                  std::stoi(text.substr(5, 2)),
                                  std::stoi(text.substr(8, 2)),
                                  0,
                                  0,
                                  0};
                worksheet_write_datetime(sheet, row, column, &date, date_format);
            } else {
                worksheet_write_string(sheet, row, column, text.c_str(), nullptr);
            }
        }
    }
    // The file is put together and written here, so this is where a bad path or a full disk shows.
    if (workbook_close(workbook) != LXW_NO_ERROR) {
        throw std::runtime_error("cannot write " + target.string());
    }
}

void compare(const std::string& self, const std::string& python, const fs::path& file,
             const std::string& label) {
    const std::string ours_output = run_command("'" + self + "' --measure '" + file.string() +
                                                "' " + std::to_string(kOurRepeats));
    const Timing sheet = timings_of(ours_output);
    const Timing persons_read = timings_of(ours_output, "persons_");
    // In "peak_kb 51200 persons 1000" the number starts 8 characters after the match and std::stol
    // stops at the space behind it; " persons " is 9 characters long.
    const std::size_t peak = ours_output.find("peak_kb ");
    const long peak_kb = std::stol(ours_output.substr(peak + 8));
    const std::size_t persons = ours_output.find(" persons ");
    const std::string person_count = ours_output.substr(persons + 9);

    const Timing peer =
        timings_of(run_command("'" + python + "' '" TESSEL_BENCH_PEER "' read '" + file.string() +
                               "' " + std::to_string(kPeerRepeats)));
    std::printf("%s (%.1f MB, %s persons)\n", label.c_str(),
                static_cast<double>(fs::file_size(file)) / 1e6,
                person_count.substr(0, person_count.find('\n')).c_str());
    const auto line = [&](const char* name, const Timing& timing) {
        std::printf("  %-20s wall median %7.0f ms  processor median %7.0f ms", name,
                    median(timing.wall) * 1e3, median(timing.cpu) * 1e3);
        // Compares addresses, not values, to leave the ratio off the peer's own row; a copy of
        // peer passed here would get a ratio of 1.0x.
        if (&timing != &peer) {
            std::printf("  openpyxl / this: wall %.1fx, processor %.1fx",
                        median(peer.wall) / median(timing.wall),
                        median(peer.cpu) / median(timing.cpu));
        }
        std::printf("\n");
    };
    line("openpyxl read-only", peer);
    line("read_first_sheet", sheet);
    line("load_person_info", persons_read);
    std::printf("  goal: at least 20x faster than openpyxl\n");
    std::printf("  our peak memory      %.1f MB   (goal: under 200 MB)\n",
                static_cast<double>(peak_kb) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "--measure") {
            return measure(argv[2], std::stoi(argv[3]));
        }
        const int rows = argc > 1 ? std::stoi(argv[1]) : 100000;
        const std::string python = argc > 2 ? argv[2] : "/usr/bin/python3";
        // The link names the running program, so the child starts whatever the working directory
        // or argv[0] is.
        const std::string self = fs::canonical("/proc/self/exe").string();

        // mkdtemp replaces the six X in place, so the string must be writable and the path is
        // taken from it afterwards.
        std::string pattern = (fs::temp_directory_path() / "tessel-bench-read-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        const fs::path folder = pattern;
        const fs::path inline_book = folder / "openpyxl.xlsx";
        const fs::path shared_book = folder / "xlsxwriter.xlsx";
        run_command("'" + python + "' '" TESSEL_BENCH_PEER "' generate '" + inline_book.string() +
                    "' " + std::to_string(rows));
        // Must follow the generate step, since it reads the inline book to make the second one.
        write_shared_strings_copy(inline_book, shared_book);

        compare(self, python, inline_book, "written by openpyxl (inline strings)");
        compare(self, python, shared_book, "written by libxlsxwriter (shared strings)");
        fs::remove_all(folder);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "bench_data_read: " << error.what() << '\n';
        return 1;
    }
}
