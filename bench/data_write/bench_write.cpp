// Writes a result workbook of many persons with save_person_info and, on the same rows,
// with openpyxl's write-only mode, and prints both times and their ratio.
// Usage: bench_data_write [ROWS] [PYTHON]   (defaults: 10000 /usr/bin/python3)

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/data/sheet_reader.hpp"

namespace {

namespace fs = std::filesystem;
using tessel::PersonRecord;
namespace field = tessel::field;

// Both sides run this often; run_peer rejects any other number of results from the peer.
constexpr int kRepeats = 5;

// Wall-clock and processor seconds of one run. On a busy machine the processor time is the
// steadier figure; both are printed.
struct Timing {
    std::vector<double> wall;
    std::vector<double> cpu;
};

// Persons as a finished batch holds them: every field filled, residents and employees,
// failure remarks on some, and the transient keys of the lookup.
std::vector<PersonRecord> make_records(int count) {
    std::vector<PersonRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Two of three persons are residents: 0, 3 and 6 are employees, and only employees have a
        // payment unit.
        const bool resident = i % 3 != 0;
        // Person 4 gets id 110101196000000412, mobile 13800000004 and payment month 08. The id
        // keeps its 18 digits while i is below 40 000 000. Addresses repeat after 500 persons, and
        // one person in 50 has a remark.
        records.push_back(
            {{field::full_name, "测试人员" + std::to_string(i)},
             {field::id_number, "11010119" + std::to_string(60000000 + i) + "12"},
             {field::mobile, std::to_string(13800000000LL + i)},
             {field::address, "某省某市某区某街道" + std::to_string(i % 500) + "号"},
             {field::insurance_type, resident ? "城乡居民基本医疗保险" : "职工基本医疗保险"},
             {field::payment_date, "2025-" + std::string(i % 2 ? "10" : "08") + "-15 09:30:00"},
             {field::insurance_place, "某市本级"},
             {field::payment_unit, resident ? "" : "某某有限公司"},
             {field::insurance_status, "参保缴费"},
             {field::insurance_identify, resident ? "普通居民" : "在职"},
             {field::remark, i % 50 == 0 ? "未查询到缴费记录" : ""},
             {"success", "true"},
             {"message", "查询成功"}});
    }
    return records;
}

// Sorts its own copy and needs at least one value. With kRepeats at 5 it takes index 2, the third
// fastest run.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double best(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

Timing run_peer(const std::string& python, const fs::path& rows_json, const fs::path& output) {
    // The peer gets the rows, the file to write and the number of runs; it must print one pair of
    // wall and processor seconds per run.
    const std::string command = python + " '" + TESSEL_BENCH_PEER + "' '" + rows_json.string() +
                                "' '" + output.string() + "' " + std::to_string(kRepeats);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("cannot start " + command);
    }
    Timing timing;
    double wall = 0;
    double cpu = 0;
    // A result other than 2 means that the output ended or that something other than a number
    // came; the count check below then catches missing runs.
    while (std::fscanf(pipe, "%lf %lf", &wall, &cpu) == 2) {
        timing.wall.push_back(wall);
        timing.cpu.push_back(cpu);
    }
    // popen succeeds even if the shell cannot find the program, so that failure appears in the
    // exit status. pclose stands first in the condition so that it runs, and reaps the child, even
    // when runs are missing.
    if (pclose(pipe) != 0 || timing.wall.size() != kRepeats) {
        throw std::runtime_error("openpyxl peer failed: " + command);
    }
    return timing;
}

void print(const char* name, const Timing& timing) {
    std::printf("%-22s wall: best %7.1f ms, median %7.1f ms   cpu: median %7.1f ms\n", name,
                best(timing.wall) * 1000, median(timing.wall) * 1000, median(timing.cpu) * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::stoi(argv[1]) : 10000;
    const std::string python = argc > 2 ? argv[2] : "/usr/bin/python3";
    std::string pattern = (fs::temp_directory_path() / "bench-data-write-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::cerr << "cannot create a temporary folder\n";
        return 1;
    }
    const fs::path folder = pattern;
    // Begins once the folder exists, so that the error path can remove it too.
    try {
        const std::vector<PersonRecord> records = make_records(rows);
        const fs::path ours = folder / "ours.xlsx";
        Timing our_timing;
        for (int i = 0; i < kRepeats; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t start_cpu = std::clock();
            // Every run saves to the same path, and the file left by the last run is read back
            // below.
            tessel::data::save_person_info(ours.string(), records);
            our_timing.cpu.push_back(static_cast<double>(std::clock() - start_cpu) /
                                     CLOCKS_PER_SEC);
            our_timing.wall.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        // The peer writes exactly the sheet we wrote, as our reader gives it back.
        const fs::path rows_json = folder / "rows.json";
        nlohmann::json sheet = nlohmann::json::array();
        // Taken by value because the row is resized. All rows get 13 cells: a shorter one is
        // padded with empty text, a longer one would be cut.
        for (auto row : tessel::data::read_first_sheet(ours.string())) {
            row.resize(13);
            sheet.push_back(row);
        }
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the peer starts.
        std::ofstream(rows_json) << sheet.dump();
        const Timing peer_timing = run_peer(python, rows_json, folder / "peer.xlsx");

        std::printf("result workbook of %d persons, %d runs each\n", rows, kRepeats);
        print("save_person_info", our_timing);
        print("openpyxl write-only", peer_timing);
        // Peer time over ours, so above 1 means save_person_info is faster: 500 ms against 100 ms
        // prints 5.0x.
        std::printf("ratio of medians: wall %.1fx, cpu %.1fx (goal: at least 5x)\n",
                    median(peer_timing.wall) / median(our_timing.wall),
                    median(peer_timing.cpu) / median(our_timing.cpu));
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        fs::remove_all(folder);
        return 1;
    }
    fs::remove_all(folder);
    return 0;
}
