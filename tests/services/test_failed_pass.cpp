// Every row exactly once on the paths that hand a batch an earlier result: the pass over the
// failed persons cut short and continued every way, and persons who share an ID number. The
// batch is the engine's own; only the portal is scripted.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "support/scripted_portal.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"
#include "tessel_analyzer/services/resume_point.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::ScriptedPortal;

std::string id_of(int position) {
    return "1101011990010" + std::to_string(10000 + position);
}

// The sheet fields a result row keeps of its person.
struct SheetFields {
    std::string id_number;
    std::string mobile;
    std::string address;
    bool operator==(const SheetFields&) const = default;
};

SheetFields sheet_fields(const PersonRecord& record) {
    return {field_of(record, field::id_number), field_of(record, field::mobile),
            field_of(record, field::address)};
}

void PrintTo(const SheetFields& fields, std::ostream* os) {
    *os << fields.id_number << "/" << fields.mobile << "/" << fields.address;
}

// How a pass that was cut short is taken up again.
enum class Continuation {
    // tessel-query --retry-failed, and the window's 重查失败人员: a pass over the failed rows.
    retry_failed,
    // tessel-query --resume: the rows, no count; a result with a row for every person makes
    // it a pass over the failed rows, as the command decides.
    resume_command,
    // The window's automatic start and 继续查询: the rows and the last progress reported.
    resume_window,
};

class FailedPass : public ::testing::Test {
  protected:
    // Writes the person workbook: persons with ID numbers, one without (at position 5), and a
    // person at `sharing` who has the ID number of the person at position 1, with a mobile and
    // address of their own.
    std::string person_sheet(int persons, int sharing) {
        for (int position = 0; position < persons; ++position) {
            PersonRecord person = {{field::full_name, "人" + std::to_string(position)},
                                   {field::id_number, id_of(position == sharing ? 1 : position)},
                                   {field::mobile, "1390000" + std::to_string(1000 + position)},
                                   {field::address, "地址" + std::to_string(position)}};
            if (position == 5) {
                person.erase(field::id_number);
            }
            sheet_.push_back(person);
        }
        const std::string path = (folder_.path() / "persons.xlsx").string();
        data::save_person_info(path, sheet_);
        return path;
    }

    // The sheet fields of every person with an ID number, in sheet order.
    std::vector<SheetFields> expected_rows() const {
        std::vector<SheetFields> rows;
        for (const PersonRecord& person : sheet_) {
            if (!field_of(person, field::id_number).empty()) {
                rows.push_back(sheet_fields(person));
            }
        }
        return rows;
    }

    static std::vector<SheetFields> rows_of(const std::vector<PersonRecord>& records) {
        std::vector<SheetFields> rows;
        for (const PersonRecord& record : records) {
            rows.push_back(sheet_fields(record));
        }
        return rows;
    }

    BatchOptions options(const std::string& input, int tabs) {
        BatchOptions batch;
        batch.input_path = input;
        batch.output_path = output_;
        batch.temp_output_path = output_;
        batch.parallel_tabs = tabs;
        batch.portal.timings.min_person_pause = 0s;
        batch.portal.timings.max_person_pause = 0s;
        batch.progress_callback = [this](std::size_t done, std::size_t) { last_done_ = done; };
        return batch;
    }

    crawler::testing::TempFolder folder_;
    std::string output_ = (folder_.path() / "result.xlsx").string();
    std::vector<PersonRecord> sheet_;
    ScriptedPortal portal_;
    std::size_t last_done_ = 0;
};

struct PassCase {
    const char* name;
    int tabs;
    // Failed persons that the pass looks up again before a page fault ends it.
    int retried_before_fault;
    Continuation continuation;
};

void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.name;
}

class CutPass : public FailedPass, public ::testing::WithParamInterface<PassCase> {};

// A completed job of 9 persons with 4 failed rows (two of them for persons who share an ID
// number); the pass over them ends in a page fault after its first or its last write. The
// result it leaves holds every person's row, the failed ones not yet looked up again still in
// place; the continuation looks exactly those up and nobody else.
TEST_P(CutPass, ContinuesWithExactlyThePersonsStillFailed) {
    const PassCase& c = GetParam();
    const std::string input = person_sheet(9, 2);
    for (int position : {0, 3, 6, 8}) {
        portal_.answer(id_of(position),
                       ScriptedPortal::employee("职工" + std::to_string(position)));
    }
    const std::vector<int> failing_ids = {1, 4, 7};
    for (int position : failing_ids) {
        portal_.answer(id_of(position), ScriptedPortal::busy());
    }
    portal_.run(options(input, c.tabs));
    const auto completed = data::read_result_records(output_);
    ASSERT_EQ(rows_of(completed), expected_rows());
    ASSERT_EQ(count_failed(completed), 4u);

    for (int position : failing_ids) {
        portal_.answer(id_of(position),
                       ScriptedPortal::resident("居民" + std::to_string(position)));
    }
    portal_.fault_after(c.retried_before_fault);
    BatchOptions pass = options(input, c.tabs);
    pass.processed_people = completed;
    pass.processed_count = 9;
    pass.retry_failed = true;
    EXPECT_THROW(portal_.run(pass), ContinueFetchError);
    portal_.stop_faults();

    const auto cut = data::read_result_records(output_);
    ASSERT_EQ(rows_of(cut), expected_rows()) << "a row went missing when the pass was cut short";
    std::map<std::string, int> still_failed;
    for (std::size_t row = 0; row < cut.size(); ++row) {
        if (is_failed_record(cut[row])) {
            ++still_failed[field_of(cut[row], field::id_number)];
        } else if (!is_failed_record(completed[row])) {
            EXPECT_EQ(cut[row], completed[row]) << row;
        }
    }
    ASSERT_EQ(count_failed(cut), 4u - static_cast<std::size_t>(c.retried_before_fault));

    std::map<std::string, int> searches_before;
    for (const PersonRecord& row : cut) {
        const std::string& id = field_of(row, field::id_number);
        searches_before[id] = portal_.searches(id);
    }
    BatchOptions continuation = options(input, c.tabs);
    continuation.processed_people = cut;
    switch (c.continuation) {
        case Continuation::retry_failed:
            continuation.processed_count = 9;
            continuation.retry_failed = true;
            break;
        case Continuation::resume_command:
            continuation.processed_count = std::numeric_limits<long long>::max();
            continuation.retry_failed =
                resume_point(data::load_person_info(input), cut, continuation.processed_count)
                    .rows_for_every_person;
            break;
        case Continuation::resume_window:
            continuation.processed_count = static_cast<long long>(last_done_);
            break;
    }
    portal_.run(continuation);

    const auto after = data::read_result_records(output_);
    ASSERT_EQ(rows_of(after), expected_rows());
    EXPECT_EQ(count_failed(after), 0u);
    for (std::size_t row = 0; row < after.size(); ++row) {
        if (!is_failed_record(cut[row])) {
            EXPECT_EQ(after[row], cut[row]) << row;
        }
    }
    for (const auto& [id, before] : searches_before) {
        EXPECT_EQ(portal_.searches(id) - before, still_failed[id]) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutPass,
    ::testing::Values(
        PassCase{"after_first_write_retry_again", 1, 1, Continuation::retry_failed},
        PassCase{"after_first_write_resume_command", 1, 1, Continuation::resume_command},
        PassCase{"after_first_write_window", 1, 1, Continuation::resume_window},
        PassCase{"after_last_write_retry_again", 1, 3, Continuation::retry_failed},
        PassCase{"after_last_write_resume_command", 1, 3, Continuation::resume_command},
        PassCase{"after_last_write_window", 1, 3, Continuation::resume_window},
        PassCase{"three_tabs_retry_again", 3, 1, Continuation::retry_failed},
        PassCase{"three_tabs_resume_command", 3, 1, Continuation::resume_command},
        PassCase{"three_tabs_window", 3, 1, Continuation::resume_window}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// A completed pass leaves nothing for a continuation of the window, whose count is then the
// whole sheet, while a pass by hand finds the persons who failed again.
TEST_F(FailedPass, APersonWhoFailsAgainIsLeftToTheNextPass) {
    const std::string input = person_sheet(4, -1);
    portal_.answer(id_of(3), ScriptedPortal::busy());
    portal_.run(options(input, 1));
    BatchOptions pass = options(input, 1);
    pass.processed_people = data::read_result_records(output_);
    pass.processed_count = 4;
    pass.retry_failed = true;
    portal_.run(pass);
    ASSERT_EQ(portal_.searches(id_of(3)), 2);
    ASSERT_EQ(last_done_, 4u);

    BatchOptions window = options(input, 1);
    window.processed_people = data::read_result_records(output_);
    window.processed_count = static_cast<long long>(last_done_);
    portal_.run(window);
    EXPECT_EQ(portal_.searches(id_of(3)), 2);

    pass.processed_people = data::read_result_records(output_);
    portal_.run(pass);
    EXPECT_EQ(portal_.searches(id_of(3)), 3);
    EXPECT_EQ(portal_.searches(id_of(0)), 1);
}

// Two persons with one ID number keep a row each, with their own mobile and address, when the
// later one finished and the earlier one was still under way as a page fault ended the batch
// in three tabs (the faulted tab's fresh tab finds the login gone): the number's first search
// is slow and faults, its second answers at once.
// (The earlier person's search is the first but for a thread switch in the moment between
// taking the person and asking the portal; either way each must keep its own row.)
TEST_F(FailedPass, PersonsSharingAnIdNumberKeepTheirOwnRowsThroughAPageFault) {
    const std::string input = person_sheet(9, 2);
    ScriptedPortal::Answer slow_fault = ScriptedPortal::page_fault();
    slow_fault.delay = std::chrono::milliseconds(500);
    portal_.answer(id_of(1), {slow_fault, ScriptedPortal::resident("乙")});
    portal_.end_login_for_new_tabs();
    EXPECT_THROW(portal_.run(options(input, 3)), ContinueFetchError);
    const auto partial = data::read_result_records(output_);
    const std::vector<SheetFields> all = expected_rows();
    ASSERT_EQ(partial.size(), all.size() - 1);

    BatchOptions resumed = options(input, 3);
    resumed.processed_people = partial;
    resumed.processed_count = std::numeric_limits<long long>::max();
    portal_.run(resumed);
    EXPECT_EQ(rows_of(data::read_result_records(output_)), all);
    EXPECT_EQ(portal_.searches(id_of(1)), 3);
}

// The same two persons through a pass over the failed persons: the earlier one failed, and
// its new row takes its own place with its own sheet fields.
TEST_F(FailedPass, PersonsSharingAnIdNumberKeepTheirOwnRowsThroughASecondPass) {
    const std::string input = person_sheet(4, 2);
    portal_.answer(id_of(1), {ScriptedPortal::busy(), ScriptedPortal::employee("乙"),
                              ScriptedPortal::resident("乙")});
    portal_.run(options(input, 1));
    const auto completed = data::read_result_records(output_);
    ASSERT_TRUE(is_failed_record(completed.at(1)));
    ASSERT_FALSE(is_failed_record(completed.at(2)));

    BatchOptions pass = options(input, 1);
    pass.processed_people = completed;
    pass.processed_count = 4;
    pass.retry_failed = true;
    portal_.run(pass);
    const auto after = data::read_result_records(output_);
    EXPECT_EQ(rows_of(after), expected_rows());
    EXPECT_EQ(field_of(after.at(1), field::insurance_type), "城乡居民基本医疗保险");
    EXPECT_EQ(after.at(2), completed.at(2));
}

}  // namespace
}  // namespace tessel::services
