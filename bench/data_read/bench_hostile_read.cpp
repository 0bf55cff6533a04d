// Reads files that are small on disk and large inside (see tests/data/hostile_workbooks.hpp),
// each in a fresh process, and prints the time, the outcome and the peak memory of each; then
// the time to read one cell of 32, 64 and 128 MB, which should grow in proportion.
// Usage: bench_data_read_hostile
// The program starts itself with --measure FILE to read in a fresh process.

#include <stdlib.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "hostile_workbooks.hpp"
#include "run_command.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"

namespace {

namespace fs = std::filesystem;

// The --measure mode: reads the file once as the batch does and prints the wall and processor
// seconds, the outcome and the peak resident memory in kilobytes, one value a line.
int measure(const std::string& path) {
    const auto wall = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    std::string outcome;
    try {
        outcome = std::to_string(tessel::data::load_person_info(path).size()) + " persons";
    } catch (const std::exception& error) {
        outcome = error.what();
    }
    const double wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const double cpu_seconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << wall_seconds << '\n' << cpu_seconds << '\n' << usage.ru_maxrss << '\n' << outcome;
    return 0;
}

struct Hostile {
    const char* name;
    std::function<void(const fs::path&)> write;
};

void report(const std::string& self, const fs::path& file, const char* name) {
    std::istringstream lines(run_command("'" + self + "' --measure '" + file.string() + "'"));
    double wall = 0;
    double cpu = 0;
    long peak_kb = 0;
    lines >> wall >> cpu >> peak_kb;
    std::string outcome;
    std::getline(lines >> std::ws, outcome);
    if (const std::size_t colon = outcome.find("：文件过大"); colon != std::string::npos) {
        outcome = "refused: " + outcome.substr(colon + std::string("：").size());
    }
    std::printf("%-48s %9.1f KB  wall %7.0f ms  processor %7.0f ms  peak %6.1f MB  %s\n", name,
                static_cast<double>(fs::file_size(file)) / 1024.0, wall * 1e3, cpu * 1e3,
                static_cast<double>(peak_kb) / 1024.0, outcome.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--measure") {
            return measure(argv[2]);
        }
        const std::string self = fs::canonical("/proc/self/exe").string();
        std::string pattern = (fs::temp_directory_path() / "tessel-bench-hostile-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        const fs::path folder = pattern;
        constexpr std::uint64_t MB = 1 << 20;
        const std::vector<Hostile> files = {
            {"header value in column XFD, 2000 persons",
             [](const fs::path& p) { tessel::test::write_header_in_last_column(p, 2000); }},
            {"value in column XFD in each of 4000 rows",
             [](const fs::path& p) {
                 tessel::test::write_value_in_last_column_of_every_row(p, 4000);
             }},
            {"120 million empty shared strings",
             [](const fs::path& p) { tessel::test::write_empty_shared_strings(p, 120'000'000); }},
            {"1 MB shared string referenced 3000 times",
             [](const fs::path& p) { tessel::test::write_long_shared_string(p, MB, 3000); }},
            {"one cell at row 1 048 576",
             [](const fs::path& p) { tessel::test::write_cell_in_last_row(p); }},
            {"one cell of 32 MB",
             [&](const fs::path& p) { tessel::test::write_one_long_cell(p, "x", 32 * MB); }},
            {"one cell of 64 MB",
             [&](const fs::path& p) { tessel::test::write_one_long_cell(p, "x", 64 * MB); }},
            {"one cell of 128 MB",
             [&](const fs::path& p) { tessel::test::write_one_long_cell(p, "x", 128 * MB); }},
        };
        for (const Hostile& hostile : files) {
            const fs::path file = folder / "hostile.xlsx";
            hostile.write(file);
            report(self, file, hostile.name);
            fs::remove(file);
        }
        fs::remove_all(folder);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "bench_data_read_hostile: " << error.what() << '\n';
        return 1;
    }
}
