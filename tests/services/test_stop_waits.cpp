// A stop in each wait of a batch on the portal stand-in in headless Chromium: in a lookup whose
// answer never comes, in the login wait mid-job and at the first start, on the way to the query
// page, in the pause between persons and while a fresh tab and the spares are on their way to
// the query page. The batch ends within a moment with InterruptedError, and its partial result
// holds exactly the persons done. The time from the stop to the end is printed as
// "[stop latency]"; the bound here only tells a stop that works from one that waits its wait
// out (the speed goal is measured in bench/).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/batch_fixture.hpp"
#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/services/lookup_lane.hpp"
#include "tessel_analyzer/services/person_query.hpp"
#include "tessel_analyzer/services/status_line.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::RESIDENT;
using Clock = std::chrono::steady_clock;

constexpr const char* kLoginFirst = "请先前往浏览器登录平台";
constexpr const char* kQuerying = "正在查询，请稍候...";
// Far beyond a stop that works, far below any of the waits stopped here.
constexpr auto kStopBound = std::chrono::seconds(3);
// Bounds that only turn a hang into a failure.
constexpr auto kBound = std::chrono::seconds(90);

constexpr const char* kNoAnswer =
    R"({"kind": "resident", "responses": {"queryPsnBaseInfoByCertno": {"noResponse": true}}})";

// Each case has ID numbers of its own: a search that a stopped case left held reaches the
// stand-in again once the browser sends it anew, and must not count as a later case's.
std::string id_of(int series, int position) {
    return "11010119900106" + std::to_string(10 + series) + std::to_string(10 + position);
}

// The persons whose search meets a page fault in the case of the spare tabs: one in each tab.
bool faulting(int position) {
    return position == 3 || position == 5 || position == 7;
}

// The wait that the stop comes in.
enum class Wait {
    portal_answer,
    login_wait,
    first_login_wait,
    way_to_the_query_page,
    pause,
    spare_tabs,
};

struct StopCase {
    const char* name;
    Wait wait;
    int tabs;
    int persons;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopWaits : public testing::BatchFixture, public ::testing::WithParamInterface<StopCase> {
  protected:
    // A stopped batch leaves its tabs open, as every batch does: they are closed here, so that
    // a search they held (the stand-in's reset drops it, and the browser sends it again) does
    // not reach the next case's portal.
    void TearDown() override {
        stop_ = true;
        if (run_.valid()) {
            run_.wait_for(kBound);
        }
        for (const crawler::Tab& tab : crawler::testing::tabs_where(
                 browser_->browser(), "location.href.startsWith('http')")) {
            crawler::close_tab(tab);
        }
    }

    // Waits, bounded, until the condition holds.
    static bool eventually(const std::function<bool()>& condition) {
        const auto deadline = Clock::now() + kBound;
        while (!condition()) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    bool status_seen(const std::string& text) {
        const std::lock_guard lock(mutex_);
        return std::find(seen_.begin(), seen_.end(), text) != seen_.end();
    }
    std::size_t done() {
        const std::lock_guard lock(mutex_);
        return done_;
    }

    // Whether the stand-in's log holds a payment search of the ID number answered with
    // `status` (none: held without an answer).
    static bool call_logged(const std::string& id_number, std::optional<int> status) {
        return standin_->has_call("queryPsnBaseInfoByCertno", id_number, status);
    }

    // The rows of the partial result; none when the batch wrote none.
    std::vector<PersonRecord> partial(const BatchOptions& batch) const {
        if (!std::filesystem::exists(*batch.temp_output_path)) {
            return {};
        }
        return data::read_result_records(*batch.temp_output_path);
    }

    // The series of this case's ID numbers.
    static int next_series() {
        static int series = 0;
        return series++;
    }
    std::string id_of(int position) const { return services::id_of(series_, position); }

    const int series_ = next_series();
    std::atomic<bool> stop_ = false;
    std::future<void> run_;
    std::mutex mutex_;
    std::vector<std::string> seen_;
    std::size_t done_ = 0;
};

TEST_P(StopWaits, EndsTheBatchAtOnceWithThePersonsDone) {
    const StopCase& c = GetParam();
    std::vector<std::pair<testing::Person, std::string>> persons;
    for (int position = 0; position < c.persons; ++position) {
        std::string scenario = RESIDENT;
        if (c.wait == Wait::portal_answer && position == 1) {
            scenario = kNoAnswer;
        }
        if (c.wait == Wait::spare_tabs && faulting(position)) {
            scenario = testing::PAYMENT_SEARCH_FAILS;
        }
        persons.push_back({{"某人", id_of(position)}, scenario});
    }
    BatchOptions batch = options(person_sheet(persons));
    batch.parallel_tabs = c.tabs;
    batch.stop_checker = [this] { return stop_.load(); };
    batch.status_callback = [this](const std::string& text) {
        const std::lock_guard lock(mutex_);
        seen_.push_back(text);
    };
    batch.progress_callback = [this](std::size_t done, std::size_t) {
        const std::lock_guard lock(mutex_);
        done_ = done;
    };
    Timings& timings = batch.portal.timings;
    switch (c.wait) {
        case Wait::login_wait:
            standin_->control("login",
                              R"({"required": true, "loggedIn": true, "expireAfterSearches": 2})");
            batch.wait_for_login = NO_LOGIN_WAIT_LIMIT;
            break;
        case Wait::first_login_wait:
            standin_->control("login", R"({"required": true, "loggedIn": false})");
            batch.wait_for_login = NO_LOGIN_WAIT_LIMIT;
            break;
        case Wait::way_to_the_query_page:
            // The query page never shows its ID field: the way waits for it a long time.
            standin_->control("settings", R"({"pages": {"payment": {"idField": false}}})");
            timings.poll_tries = 1000;
            break;
        case Wait::pause:
            timings.min_person_pause = 60s;
            timings.max_person_pause = 60s;
            break;
        case Wait::spare_tabs:
            timings.poll_tries = 1000;
            break;
        case Wait::portal_answer:
            // The answer is awaited far longer than the stop takes.
            timings.response_timeout = 60s;
            break;
    }

    std::optional<Clock::time_point> ended;
    run_ = std::async(std::launch::async, [&batch, &ended] {
        try {
            handle_with_progress(batch);
        } catch (...) {
            ended = Clock::now();
            throw;
        }
        ended = Clock::now();
    });

    switch (c.wait) {
        case Wait::portal_answer:
            ASSERT_TRUE(eventually([this] { return call_logged(id_of(1), std::nullopt); }));
            break;
        case Wait::login_wait:
        case Wait::first_login_wait:
            ASSERT_TRUE(eventually([this] { return status_seen(kLoginFirst); }));
            break;
        case Wait::way_to_the_query_page:
            // The two login checks are over: the way to the query page has begun.
            ASSERT_TRUE(eventually([this] { return status_seen(kQuerying); }));
            break;
        case Wait::pause:
            ASSERT_TRUE(eventually([this] { return done() >= 1; }));
            break;
        case Wait::spare_tabs:
            // The lanes are on their query pages; the tabs opened from now on never reach
            // theirs. A page fault in each lane, once: the first lane opens a fresh tab of its
            // own while the spares are prepared, the others wait for the spares.
            ASSERT_TRUE(eventually([this] { return done() >= 1; }));
            standin_->control("settings", R"({"pages": {"payment": {"idField": false}}})");
            for (int position = 0; position < c.persons; ++position) {
                if (faulting(position)) {
                    ASSERT_TRUE(
                        eventually([this, position] { return call_logged(id_of(position), 500); }));
                    standin_->control("scenarios", testing::scenarios(id_of(position), RESIDENT));
                }
            }
            break;
    }
    // Well into the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::size_t done_before = done();
    ASSERT_EQ(run_.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the batch ended before the stop";

    const auto stopped = Clock::now();
    stop_ = true;
    ASSERT_EQ(run_.wait_for(kBound), std::future_status::ready) << "the stop did not end it";
    EXPECT_THROW(run_.get(), InterruptedError);
    ASSERT_TRUE(ended);
    const auto latency = std::chrono::duration<double>(*ended - stopped).count();
    std::cout << "[stop latency] " << c.name << " " << static_cast<int>(latency * 1000) << " ms"
              << std::endl;
    RecordProperty("stop_latency_ms", static_cast<int>(latency * 1000));
    EXPECT_LT(latency, std::chrono::duration<double>(kStopBound).count());

    // The persons done, each once with the portal's answer; none for a person under way.
    const auto rows = partial(batch);
    EXPECT_EQ(rows.size(), done_before);
    for (const PersonRecord& row : rows) {
        EXPECT_EQ(field_of(row, field::full_name), "居民甲");
        EXPECT_EQ(standin_->searches("payment", field_of(row, field::id_number)), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, StopWaits,
    ::testing::Values(StopCase{"in_a_lookup_waiting_for_the_answer", Wait::portal_answer, 1, 3},
                      StopCase{"in_the_login_wait_3_tabs", Wait::login_wait, 3, 6},
                      StopCase{"in_the_login_wait_at_the_start", Wait::first_login_wait, 1, 2},
                      StopCase{"on_the_way_to_the_query_page", Wait::way_to_the_query_page, 1, 2},
                      StopCase{"in_the_pause_between_persons", Wait::pause, 1, 3},
                      StopCase{"while_a_fresh_tab_and_the_spares_are_on_their_way",
                               Wait::spare_tabs, 3, 10}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The stop that comes while the lanes open, in the wait for the query page's container, is the
// stop itself when the lanes' opening ends: no step of the way takes it for a page that did not
// show (the page fault after which a caller starts the job again by itself). The lanes are opened
// here without the batch around them, which would make any end after a stop the stop.
class StopWhileTheLanesOpen : public testing::BatchFixture {
  protected:
    void TearDown() override {
        for (const crawler::Tab& tab : crawler::testing::tabs_where(
                 browser_->browser(), "location.href.startsWith('http')")) {
            crawler::close_tab(tab);
        }
    }
};

TEST_F(StopWhileTheLanesOpen, EndsTheOpeningWithTheStop) {
    BatchOptions batch = options(person_sheet({{{"某人", services::id_of(99, 0)}, RESIDENT}}));
    // The query page never shows its ID field: the way waits for it a long time.
    standin_->control("settings", R"({"pages": {"payment": {"idField": false}}})");
    batch.portal.timings.poll_tries = 1000;
    std::atomic<bool> on_the_way = false;
    StatusLine status([&on_the_way](const std::string& text) {
        if (text == kQuerying) {
            on_the_way = true;
        }
    });
    std::stop_source stop;
    std::future<Lanes> opening = std::async(
        std::launch::async, [&] { return open_browser_lanes(batch, 1, status, stop.get_token()); });
    const auto deadline = Clock::now() + kBound;
    while (!on_the_way && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(on_the_way) << "the way to the query page did not begin";
    // Well into the wait for the container.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    stop.request_stop();
    ASSERT_EQ(opening.wait_for(kBound), std::future_status::ready) << "the stop did not end it";
    EXPECT_THROW(opening.get(), InterruptedError);
}

}  // namespace
}  // namespace tessel::services
