#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>
#include <tuple>

#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/data/sheet_reader.hpp"
#include "test_result_generations.hpp"
#include "test_result_support.hpp"

extern char** environ;

namespace tessel::data {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

constexpr int kKills = 300;
constexpr int kGenerationsPerChild = 1000;

using Grid = std::vector<std::vector<std::string>>;

// The complete sheet of one generation, empty cells as empty texts, 13 cells a row.
Grid generation_grid(int generation) {
    Grid grid = {{"姓名", "身份证号", "手机号", "住址", "最近缴费保险险种", "最近缴费时间",
                  "参保地", "参保单位", "参保状态", "参保身份", "人员类型",
                  "是否缴纳2026年城乡居民医疗保险", "备注"}};
    for (const PersonRecord& r : test::generation_records(generation)) {
        const std::string type = _person_type(field_of(r, field::insurance_type));
        grid.push_back({field_of(r, field::full_name), field_of(r, field::id_number), "", "",
                        field_of(r, field::insurance_type), field_of(r, field::payment_date), "",
                        "", "", "", type, _has_paid_2026(type, field_of(r, field::payment_date)),
                        field_of(r, field::remark)});
    }
    return grid;
}

// The generation whose full name heads the sheet ("姓名<generation>-0"), -1 if none.
int generation_of(const Grid& grid) {
    const std::string prefix = "姓名";
    if (grid.size() < 2 || grid[1].empty() || !grid[1][0].starts_with(prefix)) {
        return -1;
    }
    return std::stoi(grid[1][0].substr(prefix.size()));
}

Grid padded(Grid grid) {
    for (auto& row : grid) {
        row.resize(13);
    }
    return grid;
}

pid_t start_rewrite_loop(const fs::path& workbook, int first_generation) {
    const std::string tool = std::string(TESSEL_DATA_TOOL_DIR) + "/data_tool_rewrite_loop";
    const std::string path = workbook.string();
    const std::string generation = std::to_string(first_generation);
    char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>(path.c_str()),
                    const_cast<char*>(generation.c_str()), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, tool.c_str(), nullptr, nullptr, argv, environ) != 0) {
        throw std::runtime_error("cannot start " + tool);
    }
    return child;
}

// What changes whenever the file at a path is written or replaced: its inode and the time
// of its last change.
std::tuple<ino_t, long, long> identity_of(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    return {status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

// Waits until the file at path is written or replaced; false if that takes longer than a
// busy machine could explain.
bool wait_for_change(const fs::path& path, const std::tuple<ino_t, long, long>& before) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (identity_of(path) == before) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A child rewrites the workbook without pause and, once it has started to change it, is
// killed at a random moment, a few hundred times over. After every kill the workbook
// must be one whole generation of that child, as read by our reader and, for a copy taken
// right then, by openpyxl; after the next write no temporary file is left.
TEST(ResultWorkbookKill, EveryKillLeavesAWholeWorkbook) {
    TempFolder folder;
    const fs::path target = folder / "result.xlsx";
    const fs::path copies = folder / "copies";
    fs::create_directory(copies);
    save_person_info(target.string(), test::generation_records(0));

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_us(0, 20'000);
    std::vector<fs::path> copied;
    std::vector<int> generations;
    for (int kill_number = 0; kill_number < kKills; ++kill_number) {
        const int first_generation = (kill_number + 1) * kGenerationsPerChild;
        const auto before = identity_of(target);
        const pid_t child = start_rewrite_loop(target, first_generation);
        const bool written = wait_for_change(target, before);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended by itself, status " << status;
        ASSERT_TRUE(written) << "the helper never wrote the workbook";

        const Grid grid = padded(read_first_sheet(target.string()));
        const int generation = generation_of(grid);
        ASSERT_GE(generation, first_generation) << "after kill " << kill_number;
        ASSERT_EQ(grid, generation_grid(generation)) << "after kill " << kill_number;
        generations.push_back(generation);
        copied.push_back(copies / (std::to_string(kill_number) + ".xlsx"));
        fs::copy_file(target, copied.back());
    }

    // The kills left temporary files beside the workbook; the next write removes them.
    save_person_info(target.string(), test::generation_records(0));
    EXPECT_EQ(test::folder_listing(folder.path()),
              (std::vector<std::string>{"copies", "result.xlsx"}));

    const nlohmann::json books = test::openpyxl_dump(folder, copied);
    ASSERT_EQ(books.size(), copied.size());
    for (std::size_t i = 0; i < books.size(); ++i) {
        Grid grid;
        for (const auto& row : books[i]["rows"]) {
            grid.emplace_back();
            for (const auto& cell : row) {
                grid.back().push_back(cell.is_null() ? "" : cell.get<std::string>());
            }
        }
        EXPECT_EQ(padded(grid), generation_grid(generations[i])) << "openpyxl, copy " << i;
    }
}

}  // namespace
}  // namespace tessel::data
