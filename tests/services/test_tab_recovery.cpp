// With several tabs a page fault costs one tab a fresh start, not the whole batch: the faulted
// person goes back to the front of the queue, the other tabs keep working, and the batch ends
// with the page fault only when a fresh tab cannot reach the query page, most of the tabs'
// latest lookups faulted, or the browser is gone (a person the portal keeps failing on:
// test_person_given_up.cpp). A tab given up for a busy portal comes back after a calm stretch.
// The batch is the engine's own; only the portal is scripted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_portal.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"
#include "tessel_analyzer/services/login_wait.hpp"

using namespace std::chrono_literals;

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
        batch.portal.timings.min_person_pause = 0s;
        batch.portal.timings.max_person_pause = 0s;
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

    // The batch's log, once a test has opened it.
    std::string read_log() const {
        std::ifstream in(log_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    crawler::testing::TempFolder folder_;
    std::string output_ = (folder_.path() / "result.xlsx").string();
    const std::filesystem::path log_ = folder_.path() / "batch.log";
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
                answer.unit = QueryOutcome::page_fault();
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
    // Each tab opened afresh says so in the status, with how the page failed and the run's
    // page faults in a row so far: with one person faulting, no answer comes between its
    // faults; two persons' faults may have an answer between them, which starts the count
    // again. The next answer sets the status back to querying.
    const std::lock_guard lock(mutex_);
    std::vector<std::string> retries;
    std::copy_if(
        statuses_.begin(), statuses_.end(), std::back_inserter(retries),
        [](const std::string& text) { return text.find("页面异常（第 ") != std::string::npos; });
    ASSERT_EQ(retries.size(), static_cast<std::size_t>(c.reopens));
    for (std::size_t index = 0; index < retries.size(); ++index) {
        const std::string in_a_row = c.faults_of_2 == 0 ? std::to_string(index + 1) + " 次" : "";
        EXPECT_NE(retries[index].find("页面异常（第 " + in_a_row), std::string::npos)
            << retries[index];
        EXPECT_NE(retries[index].find("次），正在重新打开页面重试：发生异常"), std::string::npos)
            << retries[index];
    }
    EXPECT_EQ(statuses_.back(), QUERYING);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultInOneTab,
    ::testing::Values(FaultCase{"one_of_three_tabs", 3, 1, 0, false, 1, false},
                      FaultCase{"two_persons_in_two_tabs", 3, 1, 1, false, 2, false},
                      FaultCase{"twice_in_a_row", 3, 2, 0, false, 2, false},
                      FaultCase{"unit_lookup_of_one_of_two_tabs", 2, 1, 0, true, 1, false},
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

    EXPECT_EQ(statuses_, (std::vector<std::string>{
                             "正在查询，请稍候...", "门户繁忙，并行查询减为 2 个页面",
                             "门户繁忙，并行查询减为 1 个页面", "门户恢复，并行查询增为 2 个页面",
                             "门户恢复，并行查询增为 3 个页面"}));
    EXPECT_EQ(portal_.reopened_tabs(), 2);
    const auto rows = data::read_result_records(output_);
    ASSERT_EQ(rows.size(), 60u);
    for (int position = 6; position < 60; ++position) {
        EXPECT_EQ(portal_.searches(id_of(position)), 1) << position;
    }
}

struct FailingPortalCase {
    const char* name;
    int tabs;
    // Most of the tabs' latest lookups: three of the last four with two tabs, six of the last
    // eight with four.
    int faults_that_end;
};

void PrintTo(const FailingPortalCase& c, std::ostream* os) {
    *os << c.name;
}

class FailingPortal : public TabRecovery,
                      public ::testing::WithParamInterface<FailingPortalCase> {};

// A portal that fails every search ends the batch with the page fault once most of the tabs'
// latest lookups faulted, so that the whole job rests before it goes on, instead of every tab
// opening afresh and searching again and again. The persons under way are not written, but for
// those given up on after their third page fault in the job, whose rows say the lookup failed;
// the continuation on a portal that answers again looks up everyone else once more at most.
TEST_P(FailingPortal, EndsTheBatchWithThePageFault) {
    const FailingPortalCase& c = GetParam();
    open_diagnostic_log(log_);
    const std::string input = person_sheet(20);
    // The first faults wait until every tab has searched, so that the tabs fault side by side
    // as on a portal that has gone down, not one tab alone.
    Gate all_searching([this, &c] { return portal_.total_searches() >= c.tabs; });
    portal_.fault_after(0, all_searching.opened());
    EXPECT_THROW(portal_.run(options(input, c.tabs)), ContinueFetchError);
    // The tabs under way when the batch ends finish the search they are on.
    EXPECT_GE(portal_.total_searches(), c.faults_that_end);
    EXPECT_LE(portal_.total_searches(), c.faults_that_end + c.tabs - 1);
    std::set<std::string> given_up;
    for (const PersonRecord& row : data::read_result_records(output_)) {
        EXPECT_TRUE(is_failed_record(row)) << field_of(row, field::remark);
        given_up.insert(field_of(row, field::id_number));
    }
    EXPECT_NE(read_log().find("门户可能暂时不可用"), std::string::npos) << read_log();

    portal_.stop_faults();
    const int faulted = portal_.total_searches();
    resume(input, c.tabs);
    const auto rows = data::read_result_records(output_);
    ASSERT_EQ(rows.size(), 20u);
    for (int position = 0; position < 20; ++position) {
        const PersonRecord& row = rows[static_cast<std::size_t>(position)];
        EXPECT_EQ(field_of(row, field::id_number), id_of(position));
        if (given_up.count(id_of(position)) == 0) {
            EXPECT_EQ(field_of(row, field::full_name), "居民" + std::to_string(position));
        }
    }
    EXPECT_EQ(portal_.total_searches(), faulted + 20 - static_cast<int>(given_up.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingPortal,
                         ::testing::Values(FailingPortalCase{"two_tabs", 2, 3},
                                           FailingPortalCase{"four_tabs", 4, 6}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

struct LostBrowserCase {
    const char* name;
    int tabs;
    bool in_unit_lookup;
};

void PrintTo(const LostBrowserCase& c, std::ostream* os) {
    *os << c.name;
}

class LostBrowser : public TabRecovery, public ::testing::WithParamInterface<LostBrowserCase> {};

// The browser goes away while person 5 is looked up and other tabs wait for their answers: the
// batch ends with the page fault at once, whatever the tabs were doing, no tab opens afresh,
// the log says once that the browser went, and the persons under way are not written. The next
// run (which starts the browser again) looks up exactly the persons not written.
TEST_P(LostBrowser, EndsTheBatchWithThePageFaultAndNobodyIsLost) {
    const LostBrowserCase& c = GetParam();
    open_diagnostic_log(log_);
    const std::string input = person_sheet(12);
    Gate lost([this] { return portal_.browser_lost(); });
    for (int position = 6; position < 12; ++position) {
        ScriptedPortal::Answer held = ScriptedPortal::resident("居民" + std::to_string(position));
        held.release = lost.opened();
        portal_.answer(id_of(position), held);
    }
    ScriptedPortal::Answer losing = ScriptedPortal::resident("居民5");
    losing.loses_browser_in = c.in_unit_lookup ? ScriptedPortal::Answer::Lookup::unit
                                               : ScriptedPortal::Answer::Lookup::payment;
    portal_.answer(id_of(5), {losing, ScriptedPortal::resident("居民5")});
    BatchOptions batch = options(input, c.tabs);
    batch.search_personal_info = c.in_unit_lookup;

    EXPECT_THROW(portal_.run(batch), ContinueFetchError);
    EXPECT_EQ(portal_.reopened_tabs(), 0);
    const std::string logged = read_log();
    const std::string line = "浏览器已关闭或意外退出\n";
    ASSERT_NE(logged.find(line), std::string::npos) << logged;
    EXPECT_EQ(logged.find(line, logged.find(line) + 1), std::string::npos) << logged;
    std::set<std::string> written;
    for (const PersonRecord& row : data::read_result_records(output_)) {
        written.insert(field_of(row, field::id_number));
    }
    EXPECT_FALSE(written.contains(id_of(5)));
    EXPECT_LE(written.size(), 5u);
    std::vector<int> searched_first;
    for (int position = 0; position < 12; ++position) {
        searched_first.push_back(portal_.searches(id_of(position)));
    }

    resume(input, c.tabs);
    expect_every_row_once(data::read_result_records(output_));
    for (int position = 0; position < 12; ++position) {
        const int again = written.contains(id_of(position)) ? 0 : 1;
        EXPECT_EQ(portal_.searches(id_of(position)), searched_first[position] + again) << position;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostBrowser,
    ::testing::Values(LostBrowserCase{"one_tab", 1, false}, LostBrowserCase{"three_tabs", 3, false},
                      LostBrowserCase{"three_tabs_in_the_unit_lookup", 3, true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace tessel::services
