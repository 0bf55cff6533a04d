// Small files that are large or odd inside: the reader's memory and time follow what the file
// holds, and what would not fit is refused with a clear error naming the file.

#include <gtest/gtest.h>

#include <functional>

#include "hostile_workbooks.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/sheet_reader.hpp"
#include "tessel_analyzer/errors.hpp"
#include "test_result_support.hpp"

namespace tessel::data {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

struct HostileCase {
    const char* name;
    std::function<void(const fs::path&)> write;
    // Persons read, or nothing when the file is refused as too large.
    std::optional<std::size_t> persons;
};

std::vector<HostileCase> hostile_cases() {
    return {
        {"header in the last column",
         [](const fs::path& p) { test::write_header_in_last_column(p, 2000); }, 2000},
        {"value in the last column of every row",
         [](const fs::path& p) { test::write_value_in_last_column_of_every_row(p, 4000); },
         std::nullopt},
        {"millions of empty shared strings",
         [](const fs::path& p) { test::write_empty_shared_strings(p, 4'000'000); }, std::nullopt},
        {"a part that unpacks past the limit",
         [](const fs::path& p) { test::write_empty_shared_strings(p, 21'000'000); }, std::nullopt},
        {"a long shared string referenced again and again",
         [](const fs::path& p) { test::write_long_shared_string(p, 1 << 20, 3000); }, std::nullopt},
        {"one cell in the last row", [](const fs::path& p) { test::write_cell_in_last_row(p); },
         std::nullopt},
    };
}

TEST(HostileWorkbooks, AreReadOrRefusedAsTooLarge) {
    TempFolder folder;
    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / "hostile.xlsx";
        c.write(file);
        if (c.persons) {
            EXPECT_EQ(load_person_info(file.string()).size(), *c.persons);
            continue;
        }
        try {
            load_person_info(file.string());
            ADD_FAILURE() << "read without an error";
        } catch (const WorkbookReadError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("无法读取工作簿 " + file.string() + "：文件过大"),
                      std::string::npos)
                << message;
        }
    }
}

// One long cell whose text is split between the reader's chunks everywhere, references
// included, comes through whole.
TEST(HostileWorkbooks, LongCellIsReadWhole) {
    TempFolder folder;
    const fs::path file = folder / "long.xlsx";
    constexpr std::uint64_t kUnits = 3'000'000;
    test::write_one_long_cell(file, "ab&amp;c&#x4E2D;", kUnits);
    const std::vector<SheetRow> rows = read_first_sheet(file.string());
    ASSERT_EQ(rows.size(), 2U);
    const std::string unit = "ab&c\xE4\xB8\xAD";
    ASSERT_EQ(rows[1][0].size(), unit.size() * kUnits);
    for (std::uint64_t i = 0; i < kUnits; i += 99'991) {
        ASSERT_EQ(rows[1][0].compare(i * unit.size(), unit.size(), unit), 0) << "unit " << i;
    }
    EXPECT_EQ(rows[1][0].substr(rows[1][0].size() - unit.size()), unit);
}

}  // namespace
}  // namespace tessel::data
