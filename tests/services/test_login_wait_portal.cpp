// The batch's wait for the login on the portal stand-in, in Debian's Chromium with a window on a
// virtual display with a window manager (which tells which tab is in front): the portal's login
// runs out in a payment search (before its answers and between them), in a unit search, on a
// lane's way to its query page and in the pause between persons, with 1 and 3 tabs. One tab
// shows the login page in front with the login mobile filled in; the person logs in there a few
// seconds later, undisturbed by the batch's looks, or elsewhere; the job then goes on by itself.
// No row comes from a page that showed the login, and every row is written once. A first start
// whose login is made only after the old way to the menu would have given up goes on as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/engine_fixture.hpp"
#include "support/portal_standin.hpp"
#include "support/test_browser.hpp"
#include "support/virtual_display.hpp"
#include "support/window_manager.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/person_query.hpp"
#include "tessel_analyzer/wait.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using crawler::testing::evaluate;
using crawler::testing::tabs_where;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr const char* kLoginFirst = "请先前往浏览器登录平台";
constexpr const char* kQuerying = "正在查询，请稍候...";
constexpr const char* kMobile = "13912345678";
constexpr int kPersons = 6;
// Bounds that only turn a hang into a failure.
constexpr auto kBound = std::chrono::seconds(120);
// How long the person takes to log in once the login page is in front.
constexpr auto kLoginAfter = std::chrono::seconds(3);

constexpr const char* kShowsLoginView =
    "!!document.querySelector('input[placeholder=\"请输入手机号\"]')";
constexpr const char* kMobileValue =
    "document.querySelector('input[placeholder=\"请输入手机号\"]').value";

std::string id_of(int position) {
    return "1101011990010500" + std::to_string(10 + position);
}

// A resident whose name and unit tell the person's row apart; `responses` changes the answers.
std::string resident(int position, const std::string& responses = "") {
    return R"({"kind": "resident", "name": "居民)" + std::to_string(position) +
           R"(", "unit": {"name": "单位)" + std::to_string(position) + "\"}" +
           (responses.empty() ? "" : ", \"responses\": " + responses) + "}";
}

class LoginWaitPortal : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!crawler::testing::VirtualDisplay::available() ||
            !crawler::testing::WindowManager::available()) {
            return;
        }
        display_ = std::make_unique<crawler::testing::VirtualDisplay>();
        setenv("DISPLAY", display_->name().c_str(), 1);
        window_manager_ = std::make_unique<crawler::testing::WindowManager>(display_->name());
        profile_ = std::make_unique<crawler::testing::TempFolder>();
        launch_.port = crawler::testing::free_port();
        launch_.headless = false;
        launch_.profile_folder = profile_->path() / "profile";
        launch_.executable = "/usr/bin/chromium";
        browser_ = std::make_unique<crawler::Browser>(crawler::get_browser(launch_));
        standin_ = std::make_unique<testing::PortalStandIn>();
    }
    static void TearDownTestSuite() {
        if (browser_) {
            browser_->quit();
        }
        browser_.reset();
        standin_.reset();
        profile_.reset();
        window_manager_.reset();
        display_.reset();
    }
    // A batch that a failed check left waiting is stopped, so that the test ends.
    void TearDown() override {
        abandon_ = true;
        if (run_.valid()) {
            run_.wait_for(kBound);
        }
    }
    void SetUp() override {
        if (!display_ || display_->name().empty()) {
            GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
        }
        standin_->control("reset", "{}");
        standin_->control("login", R"({"required": true, "loggedIn": true})");
    }

    // The sheet of kPersons residents, each with the scenario `scenario_of` gives.
    BatchOptions job(int tabs, bool unit, const std::function<std::string(int)>& scenario_of) {
        std::vector<PersonRecord> rows;
        Json scenarios = Json::object();
        for (int position = 0; position < kPersons; ++position) {
            rows.push_back({{field::full_name, "某人"}, {field::id_number, id_of(position)}});
            scenarios[id_of(position)] = Json::parse(scenario_of(position));
        }
        standin_->control("scenarios", scenarios.dump());
        const std::string input = (folder_.path() / "persons.xlsx").string();
        data::save_person_info(input, rows);

        BatchOptions batch;
        batch.headless = false;
        batch.port = launch_.port;
        batch.browser_profile = launch_.profile_folder;
        batch.input_path = input;
        batch.output_path = (folder_.path() / "out" / "result.xlsx").string();
        batch.temp_output_path = (folder_.path() / "partial.xlsx").string();
        batch.parallel_tabs = tabs;
        batch.search_personal_info = unit;
        batch.login_mobile = kMobile;
        batch.wait_for_login = NO_LOGIN_WAIT_LIMIT;
        batch.portal = testing::test_portal(standin_->origin());
        batch.status_callback = [this](const std::string& text) {
            const std::lock_guard lock(mutex_);
            statuses_.push_back(text);
        };
        batch.progress_callback = [this](std::size_t done, std::size_t) {
            const std::lock_guard lock(mutex_);
            done_ = done;
        };
        batch.stop_checker = [this] { return abandon_.load(); };
        return batch;
    }

    // Starts the batch in the background.
    void start(const BatchOptions& batch) {
        batch_ = batch;
        run_ = std::async(std::launch::async, [this] { return handle_with_progress(*batch_); });
    }
    // Waits, bounded, for the batch's end; false when it did not end. Its errors pass on.
    bool finished() {
        if (run_.wait_for(kBound) != std::future_status::ready) {
            return false;
        }
        run_.get();
        return true;
    }

    std::size_t done() {
        const std::lock_guard lock(mutex_);
        return done_;
    }
    std::vector<std::string> statuses() {
        const std::lock_guard lock(mutex_);
        return statuses_;
    }
    bool login_asked() {
        const auto seen = statuses();
        return std::find(seen.begin(), seen.end(), kLoginFirst) != seen.end();
    }

    // Waits, bounded, until the condition holds.
    static bool eventually(const std::function<bool()>& condition,
                           std::chrono::seconds bound = kBound) {
        const auto deadline = Clock::now() + bound;
        while (!condition()) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // The stand-in's log of API calls.
    static Json requests() { return Json::parse(standin_->query("requests")); }
    static bool called(const std::string& api, const std::string& id_number) {
        for (const auto& call : requests()) {
            if (call.value("api", "") == api && call.value("certno", "") == id_number) {
                return true;
            }
        }
        return false;
    }
    static int refused_calls() {
        int refused = 0;
        for (const auto& call : requests()) {
            refused += call["status"] == 401 ? 1 : 0;
        }
        return refused;
    }

    // The tab in front: the one in front of the window that has the keyboard focus, as the
    // window manager tells it. Each tab gets a title of its own for the look.
    static std::optional<crawler::Tab> tab_in_front() {
        const auto tabs = tabs_where(*browser_, "true");
        for (std::size_t index = 0; index < tabs.size(); ++index) {
            evaluate(tabs[index], "document.title = 'tab-" + std::to_string(index) + "'");
        }
        const std::string title = window_manager_->active_window_title();
        for (std::size_t index = 0; index < tabs.size(); ++index) {
            if (title.starts_with("tab-" + std::to_string(index) + " ")) {
                return tabs[index];
            }
        }
        return std::nullopt;
    }

    // Each tab's address and what its login page's mobile field holds, and the window in front:
    // what a failed check shows.
    static std::string describe_tabs() {
        std::string text = "in front: " + window_manager_->active_window_title() + "\n";
        for (const auto& tab : tabs_where(*browser_, "true")) {
            text += evaluate(tab, "document.title") + " " + evaluate(tab, "location.href") +
                    " mobile=" +
                    evaluate(tab, std::string(kShowsLoginView) + " ? " + kMobileValue + " : '-'") +
                    "\n";
        }
        return text;
    }

    // Waits until the tab in front shows the login page with the login mobile filled in; gives
    // that tab.
    static std::optional<crawler::Tab> login_page_in_front() {
        std::optional<crawler::Tab> shown;
        eventually(
            [&shown] {
                const auto front = tab_in_front();
                if (front && evaluate(*front, kShowsLoginView) == "true" &&
                    evaluate(*front, kMobileValue) == kMobile) {
                    shown = front;
                    return true;
                }
                return false;
            },
            std::chrono::seconds(20));
        return shown;
    }

    // The person types the SMS code into the login page in front and, a while later, in which
    // the batch looks for the login more than once, presses 登 录: what they typed is still
    // there.
    static void log_in_at(const crawler::Tab& tab) {
        const auto code = crawler::get_element(tab, "@placeholder=请输入验证码", 5s);
        ASSERT_TRUE(code);
        code->click();
        code->type_text("246810");
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_EQ(code->value(), "246810") << "the batch disturbed the person typing";
        const auto mobile = crawler::get_element(tab, "@placeholder=请输入手机号", 1s);
        ASSERT_TRUE(mobile);
        EXPECT_EQ(mobile->value(), kMobile);
        const auto button = crawler::get_element(tab, "登 录", 1s);
        ASSERT_TRUE(button);
        button->click();
    }

    // Once the batch asks for the login: the login page is in front, and the person logs in a
    // few seconds later, and not before `not_before`, there or (elsewhere) in a way the tabs do
    // not see.
    void log_in_when_asked(bool in_front_tab, Clock::time_point not_before = {}) {
        ASSERT_TRUE(eventually([this] { return login_asked(); })) << "the batch never asked";
        const auto shown = login_page_in_front();
        ASSERT_TRUE(shown) << "the tab in front does not show the login page with the mobile:\n"
                           << describe_tabs();
        std::this_thread::sleep_for(kLoginAfter);
        std::this_thread::sleep_until(not_before);
        if (in_front_tab) {
            log_in_at(*shown);
        } else {
            standin_->control("login", R"({"loggedIn": true})");
        }
    }

    // Every row once in sheet order, each with the portal's answer for the person: none from a
    // page that showed the login. Each person searched once on each page the job used, but for
    // the persons under way when the login ran out whose search it cut short after the portal
    // had counted it (one a tab at most), searched once more there: they went back to the queue
    // whole.
    void expect_every_row_once(const BatchOptions& batch, int tabs, bool unit) {
        const auto rows = data::read_result_records(batch.output_path);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons));
        int searched_again = 0;
        for (int position = 0; position < kPersons; ++position) {
            const PersonRecord& row = rows[static_cast<std::size_t>(position)];
            const std::string id = id_of(position);
            EXPECT_EQ(field_of(row, field::id_number), id);
            EXPECT_EQ(field_of(row, field::full_name), "居民" + std::to_string(position));
            EXPECT_EQ(field_of(row, field::insurance_type), "城乡居民基本医疗保险") << position;
            EXPECT_EQ(field_of(row, field::payment_unit),
                      unit ? "单位" + std::to_string(position) : "")
                << position;
            EXPECT_EQ(field_of(row, field::remark), "") << position;
            bool again = false;
            for (const std::string page : {"payment", "unit"}) {
                const int searches = standin_->searches(page, id);
                const int expected = page == "payment" || unit ? 1 : 0;
                EXPECT_GE(searches, expected) << page << " " << position;
                EXPECT_LE(searches, expected + (unit || page == "payment" ? 1 : 0))
                    << page << " " << position;
                again = again || searches > expected;
            }
            searched_again += again ? 1 : 0;
        }
        EXPECT_LE(searched_again, tabs);
        EXPECT_EQ(data::read_result_records(*batch.temp_output_path), rows);
    }

    static inline std::unique_ptr<crawler::testing::VirtualDisplay> display_;
    static inline std::unique_ptr<crawler::testing::WindowManager> window_manager_;
    static inline std::unique_ptr<crawler::testing::TempFolder> profile_;
    static inline crawler::LaunchOptions launch_;
    static inline std::unique_ptr<crawler::Browser> browser_;
    static inline std::unique_ptr<testing::PortalStandIn> standin_;
    crawler::testing::TempFolder folder_;
    std::mutex mutex_;
    std::vector<std::string> statuses_;
    std::size_t done_ = 0;
    std::atomic<bool> abandon_ = false;
    std::optional<BatchOptions> batch_;
    std::future<std::string> run_;
};

// Where the login runs out.
enum class LoginEnds {
    // The portal refuses a search (its 401 at the first answer) once `at` searches are answered.
    before_the_answers,
    // During the first answer of person `at`'s search, which comes late: the next answer is
    // refused.
    between_the_answers,
    // As between_the_answers, in the unit search of person `at`.
    in_a_unit_search,
    // During the late page fault of person `at`'s search: the lane's fresh tab finds the login
    // page on its way to the query page.
    on_the_way,
    // In the pause after `at` persons are done.
    in_the_pause,
};

struct LoginCase {
    const char* name;
    int tabs;
    LoginEnds ends;
    int at;
    // The person logs in in the login page in front, or elsewhere.
    bool in_front_tab;
    bool unit = false;
};

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginRunsOut : public LoginWaitPortal, public ::testing::WithParamInterface<LoginCase> {};

// First answers of a search that come late, a page fault's HTTP 500 among them, and of a unit
// search.
constexpr const char* kLateFirstAnswer = R"({"queryPsnBaseInfoByCertno": {"delayMs": 1500}})";
constexpr const char* kLaterFirstAnswer = R"({"queryPsnBaseInfoByCertno": {"delayMs": 4000}})";
constexpr const char* kLateUnitAnswer = R"({"queryPsnBasInfo": {"delayMs": 1500}})";
constexpr const char* kLateFault =
    R"({"queryPsnBaseInfoByCertno": {"status": 500, "delayMs": 1500}})";

// The persons whose searches are under way when the test ends the login (from person `at` on),
// and what the portal answers each of them then.
std::vector<std::pair<int, std::string>> under_way(const LoginCase& c) {
    switch (c.ends) {
        case LoginEnds::between_the_answers:
            return {{c.at, kLateFirstAnswer}};
        case LoginEnds::in_a_unit_search:
            return {{c.at, kLateUnitAnswer}};
        case LoginEnds::on_the_way: {
            // The other tabs' searches are admitted before the login ends and answered only
            // after the fresh tab has found the login page.
            std::vector<std::pair<int, std::string>> persons = {{c.at, kLateFault}};
            for (int other = 1; other < c.tabs; ++other) {
                persons.emplace_back(c.at + other, kLaterFirstAnswer);
            }
            return persons;
        }
        case LoginEnds::before_the_answers:
        case LoginEnds::in_the_pause:
            break;
    }
    return {};
}

TEST_P(LoginRunsOut, OneTabShowsTheLoginPageAndTheJobGoesOnOnceTheLoginIsBack) {
    const LoginCase& c = GetParam();
    const auto late = under_way(c);
    BatchOptions batch = job(c.tabs, c.unit, [&late](int position) {
        for (const auto& [person, answers] : late) {
            if (person == position) {
                return resident(position, answers);
            }
        }
        return resident(position);
    });
    if (c.ends == LoginEnds::before_the_answers) {
        standin_->control("login", R"({"expireAfterSearches": )" + std::to_string(c.at) + "}");
    }
    if (c.ends == LoginEnds::in_the_pause) {
        batch.portal.timings.min_person_pause = 1s;
        batch.portal.timings.max_person_pause = 1s;
    }
    start(batch);

    if (c.ends == LoginEnds::in_the_pause) {
        ASSERT_TRUE(eventually([&] { return done() >= static_cast<std::size_t>(c.at); }));
        standin_->control("login", R"({"loggedIn": false})");
    }
    if (!late.empty()) {
        const char* api =
            c.ends == LoginEnds::in_a_unit_search ? "queryPsnBasInfo" : "queryPsnBaseInfoByCertno";
        for (const auto& person : late) {
            ASSERT_TRUE(eventually([&] { return called(api, id_of(person.first)); }));
        }
        standin_->control("login", R"({"loggedIn": false})");
        // The answers under way are given; the next searches of these persons are answered
        // at once.
        Json scenarios = Json::object();
        for (const auto& person : late) {
            scenarios[id_of(person.first)] = Json::parse(resident(person.first));
        }
        standin_->control("scenarios", scenarios.dump());
    }
    log_in_when_asked(c.in_front_tab);
    ASSERT_TRUE(finished()) << "the job did not go on";

    expect_every_row_once(batch, c.tabs, c.unit);
    // The other tabs stopped searching while the login was gone: each tab met the lost login
    // in one lookup at most.
    EXPECT_GE(refused_calls(), 1);
    EXPECT_LE(refused_calls(), c.tabs);
    const auto seen = statuses();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), kLoginFirst), 1);
    const auto asked = std::find(seen.begin(), seen.end(), kLoginFirst);
    EXPECT_NE(std::find(asked, seen.end(), kQuerying), seen.end())
        << "the status says the run is querying again";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginRunsOut,
    ::testing::Values(
        LoginCase{"payment_before_the_answers_1_tab", 1, LoginEnds::before_the_answers, 3, true},
        LoginCase{"payment_before_the_answers_3_tabs", 3, LoginEnds::before_the_answers, 4, false},
        LoginCase{"payment_between_the_answers_1_tab", 1, LoginEnds::between_the_answers, 2, false},
        LoginCase{"payment_between_the_answers_3_tabs", 3, LoginEnds::between_the_answers, 4, true},
        // All residents: the payment and unit searches of person 0, then of person 1, whose
        // unit search is the one refused.
        LoginCase{"unit_before_the_answers_1_tab", 1, LoginEnds::before_the_answers, 3, true, true},
        LoginCase{"unit_between_the_answers_3_tabs", 3, LoginEnds::in_a_unit_search, 3, false,
                  true},
        LoginCase{"on_the_way_to_the_query_page_3_tabs", 3, LoginEnds::on_the_way, 3, true},
        LoginCase{"in_the_pause_1_tab", 1, LoginEnds::in_the_pause, 2, false},
        LoginCase{"in_the_pause_3_tabs", 3, LoginEnds::in_the_pause, 3, true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct FirstStartCase {
    const char* name;
    int tabs;
    bool in_front_tab;
};

void PrintTo(const FirstStartCase& c, std::ostream* os) {
    *os << c.name;
}

class FirstStart : public LoginWaitPortal, public ::testing::WithParamInterface<FirstStartCase> {};

// The login is made only once the way to the portal's menu after the two login checks, which
// gives up after poll_tries looks and pauses, would have run out: the batch waits instead.
TEST_P(FirstStart, ALoginMadeLateStartsTheJob) {
    const FirstStartCase& c = GetParam();
    standin_->control("login", R"({"loggedIn": false})");
    BatchOptions batch = job(c.tabs, false, [](int position) { return resident(position); });
    Timings& timings = batch.portal.timings;
    timings.poll_tries = 5;
    // The new tab may still be loading the portal at the first login check; the second comes
    // after the program's own wait.
    timings.login_wait = 2s;
    const Wait::Duration way_without_the_wait =
        timings.login_wait + timings.poll_tries * 2 * timings.poll_timeout;
    const auto started = Clock::now();
    start(batch);
    log_in_when_asked(c.in_front_tab, started + way_without_the_wait + 2s);
    ASSERT_TRUE(finished()) << "the job did not start";

    expect_every_row_once(batch, c.tabs, false);
    EXPECT_EQ(refused_calls(), 0);
    const auto seen = statuses();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), kLoginFirst), 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), kQuerying);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstStart,
                         ::testing::Values(FirstStartCase{"1_tab_login_in_front", 1, true},
                                           FirstStartCase{"3_tabs_login_elsewhere", 3, false}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// Nobody logs in within the time the batch waits: it ends then with the error of a query page
// never reached, having asked for the login once and never said it was querying, and nothing
// is searched.
TEST_F(LoginWaitPortal, AFirstStartWithoutALoginEndsOnceItsWaitRunsOut) {
    standin_->control("login", R"({"loggedIn": false})");
    BatchOptions batch = job(1, false, [](int position) { return resident(position); });
    batch.wait_for_login = 3s;
    batch.portal.timings.login_wait = 2s;
    start(batch);
    EXPECT_TRUE(login_page_in_front()) << describe_tabs();
    try {
        ASSERT_TRUE(finished()) << "the batch did not end";
        FAIL() << "the batch went on without the login";
    } catch (const ContinueFetchError&) {
        FAIL() << "a page fault, which an automatic start would meet again";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "未找到 app-main 容器，无法继续查询");
    }
    EXPECT_EQ(statuses(), std::vector<std::string>{kLoginFirst});
    EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace tessel::services
