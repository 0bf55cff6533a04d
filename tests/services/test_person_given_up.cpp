// A person on whom the portal always fails, in the payment or the unit search, with one tab
// and with three, through the caller's automatic starts as the window and --auto-resume make
// them (the same PersonFaults across the job's batches): after the person's third page fault
// the person gets one row, the sheet's data with the fault's remark, which counts as failed;
// every other row is right and written once, the job completes, and a second pass looks the
// person up again. A lost login is no fault of the person's and is not counted. The batch is the
// engine's own; only the portal is scripted.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/scripted_portal.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::ScriptedPortal;

constexpr int kPersons = 13;
// The person the portal always fails on, at position 4 of 13 as in the night that went wrong.
constexpr int kBroken = 3;

std::string id_of(int position) {
    return "1101011990010" + std::to_string(30000 + position);
}

struct BrokenCase {
    const char* name;
    int tabs;
    bool in_unit_search;
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

class PersonGivenUp : public ::testing::TestWithParam<BrokenCase> {
  protected:
    void SetUp() override {
        std::vector<PersonRecord> sheet;
        for (int position = 0; position < kPersons; ++position) {
            sheet.push_back({{field::full_name, "人" + std::to_string(position)},
                             {field::id_number, id_of(position)},
                             {field::mobile, "1380000" + std::to_string(1000 + position)}});
            ScriptedPortal::Answer answer =
                ScriptedPortal::resident("居民" + std::to_string(position));
            answer.delay = std::chrono::milliseconds(3 + (position * 7) % 15);
            portal_.answer(id_of(position), answer);
        }
        data::save_person_info(input_, sheet);
        ScriptedPortal::Answer broken = ScriptedPortal::resident("居民" + std::to_string(kBroken));
        if (GetParam().in_unit_search) {
            broken.unit = QueryOutcome::page_fault(PageFault::not_loaded);
        } else {
            broken = ScriptedPortal::page_fault();
        }
        // The portal takes its time to fail, as it takes its time to answer: the other tabs
        // are answered meanwhile.
        broken.delay = std::chrono::milliseconds(25);
        portal_.answer(id_of(kBroken), broken);
        open_diagnostic_log(log_);
    }

    BatchOptions options() const {
        BatchOptions batch;
        batch.input_path = input_;
        batch.output_path = output_;
        batch.temp_output_path = output_;
        batch.parallel_tabs = GetParam().tabs;
        batch.search_personal_info = true;
        batch.person_faults = faults_;
        batch.portal.timings.min_person_pause = 0s;
        batch.portal.timings.max_person_pause = 0s;
        return batch;
    }

    // The job as --auto-resume runs it: batches until one completes, each after a page fault
    // continuing from what the job has written. Gives the number of batches.
    int run_job(BatchOptions batch) {
        for (int batches = 1; batches <= 20; ++batches) {
            try {
                portal_.run(batch);
                return batches;
            } catch (const ContinueFetchError&) {
                batch.processed_people = data::read_result_records(output_);
                batch.processed_count = std::numeric_limits<long long>::max();
                batch.retry_failed = false;
            }
        }
        ADD_FAILURE() << "the job did not complete in 20 batches";
        return 0;
    }

    std::string read_log() const {
        std::ifstream in(log_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    crawler::testing::TempFolder folder_;
    const std::string input_ = (folder_.path() / "persons.xlsx").string();
    const std::string output_ = (folder_.path() / "result.xlsx").string();
    const std::filesystem::path log_ = folder_.path() / "batch.log";
    const std::shared_ptr<PersonFaults> faults_ = std::make_shared<PersonFaults>();
    ScriptedPortal portal_;
};

TEST_P(PersonGivenUp, GetsAFailedRowAfterThreeFaultsAndTheJobCompletes) {
    const int batches = run_job(options());
    // One tab ends a batch at each of the person's faults, the last with the person's row
    // written, and the next batch completes; several tabs get over the faults in one batch.
    EXPECT_EQ(batches, GetParam().tabs == 1 ? PersonFaults::GIVE_UP_AT + 1 : 1);

    const auto rows = data::read_result_records(output_);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons));
    for (int position = 0; position < kPersons; ++position) {
        const PersonRecord& row = rows[static_cast<std::size_t>(position)];
        EXPECT_EQ(field_of(row, field::id_number), id_of(position));
        if (position == kBroken) {
            continue;
        }
        EXPECT_EQ(field_of(row, field::full_name), "居民" + std::to_string(position));
        EXPECT_EQ(field_of(row, field::remark), "");
        EXPECT_EQ(portal_.searches(id_of(position)), 1) << position;
    }
    const PersonRecord& broken = rows[kBroken];
    EXPECT_EQ(field_of(broken, field::full_name), "人" + std::to_string(kBroken))
        << "the sheet's data, nothing of a page that failed";
    EXPECT_EQ(field_of(broken, field::mobile), "13800001003");
    EXPECT_EQ(field_of(broken, field::insurance_type), "");
    EXPECT_EQ(field_of(broken, field::remark),
              GetParam().in_unit_search ? "页面加载异常" : "发生异常，请重新查询或人工核对");
    EXPECT_TRUE(is_failed_record(broken));
    EXPECT_EQ(portal_.searches(id_of(kBroken)), PersonFaults::GIVE_UP_AT);
    EXPECT_NE(read_log().find("身份证号 " + masked_id_number(id_of(kBroken)) + " 已 3 次页面异常"),
              std::string::npos);

    // A second pass looks the person up again; the portal answers this time.
    portal_.answer(id_of(kBroken), ScriptedPortal::resident("居民" + std::to_string(kBroken)));
    BatchOptions pass = options();
    pass.person_faults = std::make_shared<PersonFaults>();
    pass.processed_people = rows;
    pass.processed_count = kPersons;
    pass.retry_failed = true;
    portal_.run(pass);
    const auto after = data::read_result_records(output_);
    EXPECT_EQ(field_of(after[kBroken], field::full_name), "居民" + std::to_string(kBroken));
    EXPECT_EQ(field_of(after[kBroken], field::remark), "");
    EXPECT_EQ(portal_.searches(id_of(kBroken)), PersonFaults::GIVE_UP_AT + 1);
    for (int position = 0; position < kPersons; ++position) {
        if (position != kBroken) {
            EXPECT_EQ(portal_.searches(id_of(position)), 1) << position;
        }
    }
}

// A second pass on which the portal still fails on the person, continued after each page fault
// as tessel-query --retry-failed --auto-resume continues it (the rows stand for every person, so
// each continuation is a pass over the failed rows) and as the window does (the pass's count
// short of the sheet): the person is given up on again at the third fault of the pass and keeps
// that row; the pass completes instead of looking the person up again and again.
TEST_P(PersonGivenUp, ASecondPassOnWhichThePortalStillFailsCompletes) {
    run_job(options());
    const auto rows = data::read_result_records(output_);
    ASSERT_TRUE(is_failed_record(rows.at(kBroken)));
    for (const bool as_the_window_continues : {false, true}) {
        SCOPED_TRACE(as_the_window_continues ? "the window" : "tessel-query");
        data::save_person_info(output_, rows);
        const int searched_before = portal_.searches(id_of(kBroken));
        BatchOptions pass = options();
        pass.person_faults = std::make_shared<PersonFaults>();
        pass.processed_people = rows;
        pass.processed_count = kPersons;
        pass.retry_failed = true;
        long long done = kPersons;
        pass.progress_callback = [&done](std::size_t so_far, std::size_t) {
            done = static_cast<long long>(so_far);
        };
        int batches = 0;
        for (; batches < 10; ++batches) {
            try {
                portal_.run(pass);
                break;
            } catch (const ContinueFetchError&) {
                pass.processed_people = data::read_result_records(output_);
                pass.processed_count =
                    as_the_window_continues ? done : std::numeric_limits<long long>::max();
                pass.retry_failed = !as_the_window_continues;
            }
        }
        // With one tab the first two faults end a batch each; at the third nobody is left.
        EXPECT_EQ(batches, GetParam().tabs == 1 ? PersonFaults::GIVE_UP_AT - 1 : 0);
        EXPECT_EQ(portal_.searches(id_of(kBroken)) - searched_before, PersonFaults::GIVE_UP_AT);
        const auto after = data::read_result_records(output_);
        ASSERT_EQ(after.size(), static_cast<std::size_t>(kPersons));
        EXPECT_EQ(field_of(after[kBroken], field::remark),
                  GetParam().in_unit_search ? "页面加载异常" : "发生异常，请重新查询或人工核对");
        for (int position = 0; position < kPersons; ++position) {
            if (position != kBroken) {
                EXPECT_EQ(after[static_cast<std::size_t>(position)],
                          rows[static_cast<std::size_t>(position)])
                    << position;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PersonGivenUp,
                         ::testing::Values(BrokenCase{"payment_one_tab", 1, false},
                                           BrokenCase{"payment_three_tabs", 3, false},
                                           BrokenCase{"unit_one_tab", 1, true},
                                           BrokenCase{"unit_three_tabs", 3, true}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace tessel::services
