// The batch's wait for the login, on a scripted portal whose login runs out in the middle of a
// job: the batch is the engine's own (queue, resumption, writes), only the portal is scripted.
// The person under way goes back to the queue with no row, the other tabs stop searching, one
// tab shows the login page, and once the person has logged in every tab goes on by itself: every
// row once, nothing to press. A stop ends the wait at once; a wait that runs out of its time
// ends the batch as a missing login always has; without the wait the lost login is a page fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_portal.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::ScriptedPortal;
using Clock = std::chrono::steady_clock;

constexpr const char* kLoginFirst = "请先前往浏览器登录平台";
constexpr const char* kQuerying = "正在查询，请稍候...";
constexpr int kPersons = 9;

std::string id_of(int position) {
    return "1101011990010" + std::to_string(20000 + position);
}

class LoginWaitBatch : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<PersonRecord> sheet;
        for (int position = 0; position < kPersons; ++position) {
            sheet.push_back({{field::full_name, "人" + std::to_string(position)},
                             {field::id_number, id_of(position)}});
            ScriptedPortal::Answer answer =
                ScriptedPortal::resident("居民" + std::to_string(position));
            answer.delay = std::chrono::milliseconds(5 + (position * 7) % 20);
            portal_.answer(id_of(position), answer);
        }
        data::save_person_info(input_, sheet);
    }

    BatchOptions options(int tabs, Wait::Duration wait_for_login, bool unit = false) {
        BatchOptions batch;
        batch.input_path = input_;
        batch.output_path = output_;
        batch.temp_output_path = output_;
        batch.parallel_tabs = tabs;
        batch.search_personal_info = unit;
        batch.wait_for_login = wait_for_login;
        batch.portal.timings.min_person_pause = 0s;
        batch.portal.timings.max_person_pause = 0s;
        batch.status_callback = [this](const std::string& text) {
            const std::lock_guard lock(mutex_);
            statuses_.push_back(text);
            if (text == kLoginFirst) {
                login_asked_at_ = Clock::now();
            }
        };
        return batch;
    }

    bool login_asked() {
        const std::lock_guard lock(mutex_);
        return std::count(statuses_.begin(), statuses_.end(), kLoginFirst) > 0;
    }

    // The person logs in a moment after the run has asked for it.
    std::thread log_in_when_asked() {
        return std::thread([this] {
            const auto give_up = Clock::now() + std::chrono::minutes(1);
            while (!login_asked() && Clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            portal_.log_in();
        });
    }

    // Every row once, with the portal's answers. A search that the lost login refused counts as
    // none; a person whose payment search was answered just before the unit search was refused
    // is looked up again, payment and unit (one a tab at most).
    void expect_every_row_once(int tabs, bool unit) {
        const auto rows = data::read_result_records(output_);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons));
        int searched_again = 0;
        for (int position = 0; position < kPersons; ++position) {
            const PersonRecord& row = rows[static_cast<std::size_t>(position)];
            EXPECT_EQ(field_of(row, field::id_number), id_of(position));
            EXPECT_EQ(field_of(row, field::full_name), "居民" + std::to_string(position));
            EXPECT_EQ(field_of(row, field::payment_unit), unit ? "甲社区" : "") << position;
            const int searches = portal_.searches(id_of(position));
            EXPECT_GE(searches, 1) << position;
            EXPECT_LE(searches, unit ? 2 : 1) << position;
            searched_again += searches - 1;
        }
        EXPECT_LE(searched_again, tabs);
    }

    crawler::testing::TempFolder folder_;
    const std::string input_ = (folder_.path() / "persons.xlsx").string();
    const std::string output_ = (folder_.path() / "result.xlsx").string();
    ScriptedPortal portal_;
    std::mutex mutex_;
    std::vector<std::string> statuses_;
    Clock::time_point login_asked_at_;
};

struct LoginCase {
    const char* name;
    int tabs;
    // Payment searches answered before the login runs out.
    int searches_before;
    // With the unit lookup, which the lost login may strike instead.
    bool unit = false;
};

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginRunsOut : public LoginWaitBatch, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginRunsOut, TheJobWaitsForTheLoginAndGoesOnByItself) {
    const LoginCase& c = GetParam();
    portal_.end_login(c.searches_before);
    std::thread person = log_in_when_asked();
    portal_.run(options(c.tabs, NO_LOGIN_WAIT_LIMIT, c.unit));
    person.join();

    expect_every_row_once(c.tabs, c.unit);
    EXPECT_EQ(portal_.login_pages_shown(), 1);
    EXPECT_EQ(portal_.closed_tabs(), 0) << "a lost login costs no tab";
    const std::lock_guard lock(mutex_);
    const auto asked = std::find(statuses_.begin(), statuses_.end(), kLoginFirst);
    ASSERT_NE(asked, statuses_.end());
    EXPECT_EQ(std::count(statuses_.begin(), statuses_.end(), kLoginFirst), 1);
    EXPECT_NE(std::find(asked, statuses_.end(), kQuerying), statuses_.end())
        << "the status says the run is querying again";
}

INSTANTIATE_TEST_SUITE_P(Cases, LoginRunsOut,
                         ::testing::Values(LoginCase{"one_tab_at_the_first_search", 1, 0},
                                           LoginCase{"one_tab_mid_job", 1, 4},
                                           LoginCase{"one_tab_in_a_unit_search", 1, 4, true},
                                           LoginCase{"three_tabs_mid_job", 3, 4},
                                           LoginCase{"three_tabs_in_unit_searches", 3, 4, true},
                                           LoginCase{"three_tabs_near_the_end", 3, 8}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(LoginWaitBatch, AStopEndsTheLoginWaitAtOnceAndKeepsThePersonsDone) {
    portal_.end_login(3);
    std::atomic<bool> stop = false;
    BatchOptions batch = options(3, NO_LOGIN_WAIT_LIMIT);
    batch.stop_checker = [this, &stop] { return stop.load() || login_asked(); };
    EXPECT_THROW(portal_.run(batch), InterruptedError);
    const auto stopped_after = Clock::now() - login_asked_at_;
    EXPECT_LT(stopped_after, std::chrono::seconds(1));

    // The tabs under way at the stop give their persons no row.
    const auto partial = data::read_result_records(output_);
    EXPECT_GE(partial.size(), 1u);
    EXPECT_LE(partial.size(), 3u);
    for (const PersonRecord& row : partial) {
        EXPECT_EQ(portal_.searches(field_of(row, field::id_number)), 1);
    }
}

TEST_F(LoginWaitBatch, AWaitThatRunsOutOfTimeEndsAsAMissingLoginAlwaysHas) {
    portal_.end_login(2);
    try {
        portal_.run(options(1, 500ms));
        FAIL() << "the batch completed without the login";
    } catch (const ContinueFetchError&) {
        FAIL() << "a page fault, which the automatic start would meet again";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "未找到 app-main 容器，无法继续查询");
    }
    EXPECT_EQ(data::read_result_records(output_).size(), 2u);
}

TEST_F(LoginWaitBatch, WithoutTheWaitALostLoginIsAPageFault) {
    portal_.end_login(2);
    EXPECT_THROW(portal_.run(options(1, 0s)), ContinueFetchError);
    EXPECT_EQ(portal_.login_pages_shown(), 0);
    EXPECT_EQ(data::read_result_records(output_).size(), 2u);
    const std::lock_guard lock(mutex_);
    EXPECT_EQ(std::count(statuses_.begin(), statuses_.end(), kLoginFirst), 0);
}

}  // namespace
}  // namespace tessel::services
