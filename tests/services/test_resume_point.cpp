#include "tessel_analyzer/services/resume_point.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel::services {
namespace {

// A sheet written as a string: one letter a position, '-' for a person without ID number.
std::vector<PersonRecord> sheet(const std::string& layout) {
    std::vector<PersonRecord> people;
    for (char c : layout) {
        people.push_back(c == '-' ? PersonRecord{{field::full_name, "无证件"}}
                                  : PersonRecord{{field::id_number, std::string(1, c)}});
    }
    return people;
}

// Result rows for the persons with ID numbers among the given letters.
std::vector<PersonRecord> rows(const std::string& letters) {
    std::vector<PersonRecord> records;
    for (char c : letters) {
        records.push_back({{field::id_number, std::string(1, c)}, {field::remark, "done"}});
    }
    return records;
}

// The carried records' ID numbers in sheet order.
std::string carried_ids(const ResumePoint& point) {
    std::string ids;
    for (const auto& record : point.carried) {
        ids += record ? field_of(*record, field::id_number) : "";
    }
    return ids;
}

struct Case {
    const char* name;
    std::string layout;
    std::string rows_read_back;
    long long count;
    std::size_t done;
    std::string carried;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ResumePointTest : public ::testing::TestWithParam<Case> {};

TEST_P(ResumePointTest, LinesRowsUpWithPositions) {
    const Case& c = GetParam();
    const ResumePoint point = resume_point(sheet(c.layout), rows(c.rows_read_back), c.count);
    EXPECT_EQ(point.done, c.done);
    EXPECT_EQ(carried_ids(point), c.carried);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResumePointTest,
    ::testing::Values(Case{"fresh_start", "ABC", "", 0, 0, ""},
                      Case{"negative_count", "ABC", "AB", -3, 0, ""},
                      Case{"count_within_rows", "ABC", "AB", 1, 1, "A"},
                      Case{"count_beyond_rows", "ABC", "A", 3, 1, "A"},
                      Case{"count_beyond_sheet", "AB", "AB", 9, 2, "AB"},
                      Case{"all_done", "ABC", "ABC", 3, 3, "ABC"},
                      // The run passed a person without ID and then A before the fault at B: two
                      // positions, one row. Both positions are done and A is carried; B comes next.
                      Case{"no_id_before_fault", "-ABC", "A", 2, 2, "A"},
                      // Count clamped to the rows read back by a caller: only what lines up counts.
                      Case{"count_clamped_to_rows", "-ABC", "A", 1, 1, ""},
                      // Several persons without ID before and between; the count may run past them.
                      Case{"gaps_everywhere", "--A-B--C", "AB", 7, 7, "AB"},
                      Case{"stops_before_unrecorded_person", "--A-B--C", "A", 7, 4, "A"},
                      Case{"sheet_without_ids", "---", "", 3, 3, ""},
                      Case{"more_rows_than_positions_need", "A-B", "ABX", 3, 3, "AB"},
                      // Rows of a batch that worked in several tabs, or of a pass over the failed
                      // persons: the persons without a row are looked up, and a person without
                      // ID number after such a gap is passed again.
                      Case{"gap_in_the_rows", "ABCD", "ABD", 9, 3, "ABD"},
                      Case{"gaps_and_persons_without_id", "A-BC-D", "AD", 9, 3, "AD"},
                      Case{"first_person_missing", "ABC", "BC", 9, 2, "BC"},
                      // A row for no person of the sheet is dropped; the rows after it still count.
                      Case{"row_of_another_sheet", "ABC", "AXC", 9, 2, "AC"},
                      Case{"rows_of_another_sheet_only", "ABC", "XY", 2, 0, ""},
                      // The same ID number twice: each row stands for one of the two persons.
                      Case{"same_id_twice", "ABA", "AA", 9, 2, "AA"},
                      Case{"same_id_twice_one_row", "ABAB", "AB", 9, 2, "AB"},
                      // The count still bounds how many positions count as finished.
                      Case{"count_bounds_gap_rows", "ABCD", "ABD", 2, 2, "AB"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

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
    const PersonRecord row_of_a = {{field::id_number, "A"}, {field::full_name, "张三"}};
    const ResumePoint point = resume_point(sheet("AB"), {{}, row_of_a}, 2);
    EXPECT_EQ(point.done, 1u);
}

}  // namespace
}  // namespace tessel::services
