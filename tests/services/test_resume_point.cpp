#include "tessel_analyzer/services/resume_point.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace tessel::services {
namespace {

// A sheet written as a string: one letter a position, '-' for a person without ID number. A
// lower-case letter is a person with the ID number of its capital and another mobile and
// address: the same ID number entered twice for two persons.
std::vector<PersonRecord> sheet(const std::string& layout) {
    std::vector<PersonRecord> people;
    for (char c : layout) {
        if (c == '-') {
            people.push_back({{field::full_name, "无证件"}});
            continue;
        }
        const bool second = std::islower(static_cast<unsigned char>(c)) != 0;
        people.push_back({{field::id_number, std::string(1, static_cast<char>(std::toupper(c)))},
                          {field::mobile, second ? "13900000002" : "13900000001"},
                          {field::address, second ? "西城区" : "东城区"}});
    }
    return people;
}

// Result rows for the persons among the letters, as the result workbook keeps them; a letter
// followed by '*' is a row of a failed lookup.
std::vector<PersonRecord> rows(const std::string& letters) {
    std::vector<PersonRecord> records;
    for (char c : letters) {
        if (c == '*') {
            records.back()[field::remark] = "发生异常";
            continue;
        }
        PersonRecord row = sheet(std::string(1, c)).front();
        row[field::full_name] = "张三";
        row[field::remark] = "未查询到缴费信息";
        records.push_back(row);
    }
    return records;
}

// By position, the letter of the person (or '-') where it counts as finished, '.' elsewhere.
std::string finished_positions(const std::string& layout, const ResumePoint& point) {
    std::string finished;
    for (std::size_t position = 0; position < layout.size(); ++position) {
        finished += point.finished.at(position) ? layout[position] : '.';
    }
    return finished;
}

// By position, the letter of the row that stands for it, '.' where none does.
std::string carried_rows(const ResumePoint& point) {
    std::string carried;
    for (const auto& record : point.carried) {
        if (!record) {
            carried += '.';
            continue;
        }
        const char letter = field_of(*record, field::id_number).at(0);
        carried += field_of(*record, field::mobile) == "13900000002"
                       ? static_cast<char>(std::tolower(letter))
                       : letter;
    }
    return carried;
}

struct Case {
    const char* name;
    std::string layout;
    std::string rows_read_back;
    long long count;
    bool retry_failed;
    std::size_t done;
    std::string finished;
    std::string carried;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ResumePointTest : public ::testing::TestWithParam<Case> {};

TEST_P(ResumePointTest, LinesRowsUpWithPositions) {
    const Case& c = GetParam();
    const ResumePoint point =
        resume_point(sheet(c.layout), rows(c.rows_read_back), c.count, c.retry_failed);
    EXPECT_EQ(point.done, c.done);
    EXPECT_EQ(finished_positions(c.layout, point), c.finished);
    EXPECT_EQ(carried_rows(point), c.carried);
}

// A row carried for a position that is looked up again stands in the result until the new
// row replaces it, so that no write of the continuation lacks it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResumePointTest,
    ::testing::Values(
        Case{"fresh_start", "ABC", "", 0, false, 0, "...", "..."},
        Case{"negative_count", "ABC", "AB", -3, false, 0, "...", "AB."},
        Case{"count_within_rows", "ABC", "AB", 1, false, 1, "A..", "AB."},
        Case{"count_beyond_rows", "ABC", "A", 3, false, 1, "A..", "A.."},
        Case{"count_beyond_sheet", "AB", "AB", 9, false, 2, "AB", "AB"},
        Case{"all_done", "ABC", "ABC", 3, false, 3, "ABC", "ABC"},
        // The run passed a person without ID and then A before the fault at B: two positions,
        // one row. Both positions are done and A is carried; B comes next.
        Case{"no_id_before_fault", "-ABC", "A", 2, false, 2, "-A..", ".A.."},
        // Count clamped to the rows read back by a caller: only what lines up counts.
        Case{"count_clamped_to_rows", "-ABC", "A", 1, false, 1, "-...", ".A.."},
        // Several persons without ID before and between; the count may run past them.
        Case{"gaps_everywhere", "--A-B--C", "AB", 7, false, 7, "--A-B--.", "..A.B..."},
        Case{"stops_before_unrecorded_person", "--A-B--C", "A", 7, false, 4, "--A-....",
             "..A....."},
        Case{"sheet_without_ids", "---", "", 3, false, 3, "---", "..."},
        Case{"more_rows_than_positions_need", "A-B", "ABX", 3, false, 3, "A-B", "A.B"},
        // Rows of a batch that worked in several tabs: the persons without a row are looked
        // up, and a person without ID number after such a gap is passed again.
        Case{"gap_in_the_rows", "ABCD", "ABD", 9, false, 3, "AB.D", "AB.D"},
        Case{"gaps_and_persons_without_id", "A-BC-D", "AD", 9, false, 3, "A-...D", "A....D"},
        Case{"first_person_missing", "ABC", "BC", 9, false, 2, ".BC", ".BC"},
        // A row for no person of the sheet is dropped; the rows after it still count.
        Case{"row_of_another_sheet", "ABC", "AXC", 9, false, 2, "A.C", "A.C"},
        Case{"rows_of_another_sheet_only", "ABC", "XY", 2, false, 0, "...", "..."},
        // The same person entered twice: each row stands for one of the two, which are
        // interchangeable.
        Case{"same_person_twice", "ABA", "AA", 9, false, 2, "A.A", "A.A"},
        Case{"same_person_twice_one_row", "ABAB", "AB", 9, false, 2, "AB..", "AB.."},
        // The count still bounds how many positions count as finished.
        Case{"count_bounds_gap_rows", "ABCD", "ABD", 2, false, 2, "AB..", "AB.D"},
        // One ID number for two persons: each keeps the row written for it, whichever of the
        // two finished first.
        Case{"shared_id_later_one_done", "Aa", "a", 9, false, 1, ".a", ".a"},
        Case{"shared_id_earlier_one_done", "aBA", "B", 9, false, 1, ".B.", ".B."},
        Case{"shared_id_both_done", "AaB", "Aa", 9, false, 2, "Aa.", "Aa."},
        // Failed rows count as finished in a continuation of a job still under way.
        Case{"failed_rows_kept", "ABCD", "A*BC*", 9, false, 3, "ABC.", "ABC."},
        // A pass over the failed persons: they are looked up again, their rows standing.
        Case{"retry_pass", "ABC", "A*BC*", 9, true, 1, ".B.", "ABC"},
        Case{"retry_pass_shared_id", "Aa", "A*a", 9, true, 1, ".a", "Aa"},
        Case{"retry_pass_over_unfinished_job", "ABCD", "A*B", 9, true, 1, ".B..", "AB.."},
        Case{"retry_pass_and_person_without_id", "A-B", "A*B", 9, true, 1, "..B", "A.B"},
        // Rows for every person and a count short of the sheet: a pass cut short, continued.
        Case{"pass_cut_short", "ABC", "A*BC", 2, false, 2, ".BC", "ABC"},
        // The same rows with the count of a completed job: nothing left to do.
        Case{"completed_job", "ABC", "A*BC", 3, false, 3, "ABC", "ABC"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(ResumePoint, RowsForEveryPersonTellsAJobThatWentThroughTheSheet) {
    EXPECT_TRUE(resume_point(sheet("A-B"), rows("A*B"), 9).rows_for_every_person);
    EXPECT_FALSE(resume_point(sheet("AaB"), rows("AB"), 9).rows_for_every_person);
}

TEST(KeptRecords, DropsRecordsBlankInTheSevenFields) {
    const std::vector<PersonRecord> handed_in = {
        {{field::full_name, "张三"}},
        {{field::full_name, " \u3000"}, {field::payment_unit, "只在单位列"}},
        {},
        {{field::remark, "未查询到缴费信息"}},
    };
    const auto kept = kept_records(handed_in);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(field_of(kept[0], field::full_name), "张三");
    EXPECT_EQ(field_of(kept[1], field::remark), "未查询到缴费信息");

    // Blank records do not count as rows: the position of the dropped one is looked up again.
    const ResumePoint point = resume_point(sheet("AB"), {{}, rows("A").front()}, 2);
    EXPECT_EQ(point.done, 1u);
}

}  // namespace
}  // namespace tessel::services
