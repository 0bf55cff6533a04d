// With several tabs a page fault costs one tab a rest and a fresh start, not the whole batch:
// the faulted person goes back to the front of the queue, the other tabs keep working, and the
// batch ends with the page fault only when a fresh tab cannot reach the query page or a person
// faults three times in a row. A tab given up for a busy portal comes back after a calm
// stretch. The batch is the engine's own; only the portal is scripted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_portal.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"

namespace tessel::services {
namespace {

using testing::Gate;
using testing::ScriptedPortal;

std::string id_of(int position) {
    return "1101011990010" + std::to_string(10000 + position);
}

class TabRecovery : public ::testing::Test {
  protected:
    // A sheet of `persons` residents, each answering after a few milliseconds so that the
    // tabs work side by side.
    std::string person_sheet(int persons) {
        std::vector<PersonRecord> sheet;
        for (int position = 0; position < persons; ++position) {
            sheet.push_back({{field::full_name, "人" + std::to_string(position)},
                             {field::id_number, id_of(position)}});
            ScriptedPortal::Answer answer =
                ScriptedPortal::resident("居民" + std::to_string(position));
            answer.delay = std::chrono::milliseconds(5 + (position * 7) % 20);
            portal_.answer(id_of(position), answer);
        }
        const std::string path = (folder_.path() / "persons.xlsx").string();
        data::save_person_info(path, sheet);
        persons_ = persons;
        return path;
    }

    BatchOptions options(const std::string& input, int tabs) {
        BatchOptions batch;
        batch.input_path = input;
        batch.output_path = output_;
        batch.temp_output_path = output_;
        batch.parallel_tabs = tabs;
        batch.portal.timings.min_person_pause = 0;
        batch.portal.timings.max_person_pause = 0;
        batch.portal.timings.tab_rest = 0.2;
        batch.progress_callback = [this](std::size_t done, std::size_t total) {
            const std::lock_guard lock(mutex_);
            progress_.emplace_back(done, total);
        };
        batch.status_callback = [this](const std::string& text) {
            const std::lock_guard lock(mutex_);
            statuses_.push_back(text);
        };
        return batch;
    }

    // Every person's row once, in sheet order, with the name the portal gave.
    void expect_every_row_once(const std::vector<PersonRecord>& rows) {
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(persons_));
        for (int position = 0; position < persons_; ++position) {
            const PersonRecord& row = rows[static_cast<std::size_t>(position)];
            EXPECT_EQ(field_of(row, field::id_number), id_of(position));
            EXPECT_EQ(field_of(row, field::full_name), "居民" + std::to_string(position));
        }
    }

    // Progress that counts one by one up to the whole sheet.
    void expect_counting_progress() {
        const std::lock_guard lock(mutex_);
        ASSERT_FALSE(progress_.empty());
        for (std::size_t index = 1; index < progress_.size(); ++index) {
            EXPECT_EQ(progress_[index].first, progress_[index - 1].first + 1) << index;
        }
        EXPECT_EQ(progress_.back().first, static_cast<std::size_t>(persons_));
    }

    // Continues the batch from its partial result as the window's automatic start does.
    std::string resume(const std::string& input, int tabs) {
        BatchOptions resumed = options(input, tabs);
        resumed.processed_people = data::read_result_records(output_);
        resumed.processed_count = static_cast<long long>(progress_.back().first);
        return portal_.run(resumed);
    }

    crawler::testing::TempFolder folder_;
    std::string output_ = (folder_.path() / "result.xlsx").string();
    ScriptedPortal portal_;
    int persons_ = 0;
    std::mutex mutex_;
    std::vector<std::pair<std::size_t, std::size_t>> progress_;
    std::vector<std::string> statuses_;
};

struct FaultCase {
    const char* name;
    int tabs;
    // Page faults in a row of the persons at positions 1 and 2 before their answers.
    int faults_of_1;
    int faults_of_2;
    // The page faults strike in the unit lookup (the payment lookup answered).
    bool in_unit_lookup;
    // Tabs opened afresh while every other tab waits for its answer.
    int reopens;
    // How the batch ends: completion, or the page fault and then a continuation.
    bool ends_with_page_fault;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultInOneTab : public TabRecovery, public ::testing::WithParamInterface<FaultCase> {};

// Page faults at one person or two, in a batch of twelve, while the tabs on the other persons
// wait for their answers: every row once, the faulted persons looked up again in the fresh
// tabs and the others only once, the count moving one by one.
TEST_P(FaultInOneTab, LooksTheFaultedPersonUpAgainAndNobodyElse) {
    const FaultCase& c = GetParam();
    const std::string input = person_sheet(12);
    Gate gate([this, &c] { return portal_.reopened_tabs() >= c.reopens; });
    // The faults wait until every tab has taken its first person.
    Gate started([this, &c] { return portal_.total_searches() >= c.tabs; });
    for (int position = 0; position < 12; ++position) {
        ScriptedPortal::Answer held = ScriptedPortal::resident("居民" + std::to_string(position));
        held.release = gate.opened();
        portal_.answer(id_of(position), held);
    }
    const auto faulting = [this, &c, &started](int position, int faults) {
        if (faults == 0) {
            return;
        }
        std::vector<ScriptedPortal::Answer> in_turn;
        for (int fault = 0; fault < faults; ++fault) {
            ScriptedPortal::Answer answer =
                ScriptedPortal::resident("居民" + std::to_string(position));
            if (c.in_unit_lookup) {
                answer.unit = QueryOutcome::page_fault("发生异常");
            } else {
                answer = ScriptedPortal::page_fault();
            }
            answer.release = started.opened();
            in_turn.push_back(answer);
        }
        in_turn.push_back(ScriptedPortal::resident("居民" + std::to_string(position)));
        portal_.answer(id_of(position), in_turn);
    };
    faulting(1, c.faults_of_1);
    faulting(2, c.faults_of_2);
    BatchOptions batch = options(input, c.tabs);
    batch.search_personal_info = c.in_unit_lookup;

    if (c.ends_with_page_fault) {
        EXPECT_THROW(portal_.run(batch), ContinueFetchError);
        resume(input, c.tabs);
    } else {
        EXPECT_EQ(portal_.run(batch), output_);
        expect_counting_progress();
    }

    const auto rows = data::read_result_records(output_);
    expect_every_row_once(rows);
    EXPECT_EQ(portal_.searches(id_of(1)), c.faults_of_1 + 1);
    EXPECT_EQ(portal_.searches(id_of(2)), c.faults_of_2 + 1);
    for (int position = 3; position < 12; ++position) {
        EXPECT_EQ(portal_.searches(id_of(position)), 1) << position;
    }
    EXPECT_EQ(portal_.searches(id_of(0)), 1);
    if (c.in_unit_lookup) {
        EXPECT_EQ(field_of(rows[1], field::payment_unit), "甲社区");
    }
    EXPECT_EQ(portal_.reopened_tabs(), c.reopens);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultInOneTab,
    ::testing::Values(FaultCase{"one_of_three_tabs", 3, 1, 0, false, 1, false},
                      FaultCase{"two_persons_in_two_tabs", 3, 1, 1, false, 2, false},
                      FaultCase{"twice_in_a_row", 3, 2, 0, false, 2, false},
                      FaultCase{"unit_lookup_of_one_of_two_tabs", 2, 1, 0, true, 1, false},
                      FaultCase{"three_times_in_a_row_ends_the_batch", 3, 3, 0, false, 2, true},
                      FaultCase{"one_tab_ends_the_batch_as_ever", 1, 1, 0, false, 0, true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// With one tab nothing is reopened: the faulted tab is closed and the batch ends at once.
TEST_F(TabRecovery, OneTabClosesItsTabAndEndsTheBatch) {
    const std::string input = person_sheet(4);
    portal_.answer(id_of(1), {ScriptedPortal::page_fault(), ScriptedPortal::resident("居民1")});
    EXPECT_THROW(portal_.run(options(input, 1)), ContinueFetchError);
    EXPECT_EQ(portal_.reopened_tabs(), 0);
    EXPECT_EQ(portal_.closed_tabs(), 1);
    EXPECT_EQ(data::read_result_records(output_).size(), 1u);
}

// The fresh tab finds the login gone: the batch ends with the page fault, the other tabs'
// persons are written, and the continuation after the login looks up only the rest.
TEST_F(TabRecovery, AFreshTabWithoutLoginEndsTheBatchWithThePageFault) {
    const std::string input = person_sheet(9);
    Gate gate([this] { return portal_.refused_reopens() > 0; });
    for (int position = 0; position < 9; ++position) {
        ScriptedPortal::Answer held = ScriptedPortal::resident("居民" + std::to_string(position));
        held.release = gate.opened();
        portal_.answer(id_of(position), held);
    }
    Gate started([this] { return portal_.total_searches() >= 3; });
    ScriptedPortal::Answer fault = ScriptedPortal::page_fault();
    fault.release = started.opened();
    portal_.answer(id_of(1), {fault, ScriptedPortal::resident("居民1")});
    portal_.end_login_for_new_tabs();
    EXPECT_THROW(portal_.run(options(input, 3)), ContinueFetchError);
    const auto partial = data::read_result_records(output_);
    EXPECT_EQ(partial.size(), 2u) << "the other tabs' persons are written";
    for (const PersonRecord& row : partial) {
        EXPECT_NE(field_of(row, field::id_number), id_of(1));
    }

    resume(input, 3);
    expect_every_row_once(data::read_result_records(output_));
    EXPECT_EQ(portal_.searches(id_of(1)), 2);
    for (int position = 0; position < 9; ++position) {
        if (position != 1) {
            EXPECT_EQ(portal_.searches(id_of(position)), 1) << position;
        }
    }
}

// A stop while a tab rests ends the batch at once, not after the rest; the persons finished
// are written and nobody is looked up twice when the job goes on.
TEST_F(TabRecovery, AStopDuringATabsRestEndsTheBatchSoon) {
    const std::string input = person_sheet(3);
    for (int position : {0, 1}) {
        ScriptedPortal::Answer slow = ScriptedPortal::resident("居民" + std::to_string(position));
        slow.delay = std::chrono::milliseconds(300);
        portal_.answer(id_of(position), slow);
    }
    portal_.answer(id_of(2), {ScriptedPortal::page_fault(), ScriptedPortal::resident("居民2")});
    BatchOptions batch = options(input, 3);
    batch.portal.timings.tab_rest = 120;
    batch.stop_checker = [this] { return portal_.searches(id_of(2)) > 0; };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(portal_.run(batch), InterruptedError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60))
        << "the stop waited for the tab's rest";
    EXPECT_EQ(data::read_result_records(output_).size(), 2u);

    resume(input, 3);
    expect_every_row_once(data::read_result_records(output_));
    EXPECT_EQ(portal_.searches(id_of(0)), 1);
    EXPECT_EQ(portal_.searches(id_of(2)), 2);
}

// A tab resting after a page fault while the other tabs finish the sheet does not hold the
// batch up: the batch completes once the last person is done.
TEST_F(TabRecovery, TheLastPersonDoneEndsTheRestOfATab) {
    const std::string input = person_sheet(4);
    portal_.answer(id_of(0), {ScriptedPortal::page_fault(), ScriptedPortal::resident("居民0")});
    BatchOptions batch = options(input, 2);
    batch.portal.timings.tab_rest = 120;
    const auto started = std::chrono::steady_clock::now();
    portal_.run(batch);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60))
        << "the batch waited for the tab's rest";
    expect_every_row_once(data::read_result_records(output_));
    EXPECT_EQ(portal_.reopened_tabs(), 0);
}

// A stop while tabs given up for a busy portal wait to be given back ends the batch, and the
// waiting tabs end with it, wherever the last working tab asks the stop check.
TEST_F(TabRecovery, AStopWhileTabsAreGivenUpEndsTheBatch) {
    const std::string input = person_sheet(12);
    for (int position = 0; position < 4; ++position) {
        portal_.answer(id_of(position), ScriptedPortal::busy());
    }
    BatchOptions batch = options(input, 3);
    std::atomic<bool> stop = false;
    batch.status_callback = [&stop](const std::string& text) {
        if (text == "门户繁忙，并行查询减为 1 个页面") {
            stop = true;
        }
    };
    batch.stop_checker = [&stop] { return stop.load(); };
    EXPECT_THROW(portal_.run(batch), InterruptedError);
    EXPECT_LT(data::read_result_records(output_).size(), 12u);
}

// Busy answers give tabs up; a calm stretch gives them back, one at a time, each saying so,
// and the tabs given back look persons up again.
TEST_F(TabRecovery, TabsGivenUpForABusyPortalComeBackAfterACalmStretch) {
    const std::string input = person_sheet(60);
    for (int position = 0; position < 6; ++position) {
        ScriptedPortal::Answer busy = ScriptedPortal::busy();
        busy.delay = std::chrono::milliseconds(5);
        portal_.answer(id_of(position),
                       {busy, ScriptedPortal::resident("居民" + std::to_string(position))});
    }
    BatchOptions batch = options(input, 3);
    portal_.run(batch);

    EXPECT_EQ(statuses_,
              (std::vector<std::string>{
                  "门户繁忙，并行查询减为 2 个页面", "门户繁忙，并行查询减为 1 个页面",
                  "门户恢复，并行查询增为 2 个页面", "门户恢复，并行查询增为 3 个页面"}));
    EXPECT_EQ(portal_.reopened_tabs(), 2);
    const auto rows = data::read_result_records(output_);
    ASSERT_EQ(rows.size(), 60u);
    for (int position = 6; position < 60; ++position) {
        EXPECT_EQ(portal_.searches(id_of(position)), 1) << position;
    }
}

}  // namespace
}  // namespace tessel::services
