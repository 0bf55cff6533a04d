// The browser's processes killed in the middle of a night's job, as when the user closes the
// browser by mistake or it crashes: tessel-query --auto-resume, in Debian's Chromium on the
// portal stand-in, gets over it by itself. The run ends with the page fault whatever step it
// was in (a search, the way to the query page, the rest before the automatic continuation),
// the log says once that the browser went, and the next run starts the browser again on the
// port. Every row is written once; only the person under way at the kill is searched again.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/background_run.hpp"
#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"

namespace tessel::services {
namespace {

using testing::BackgroundRun;
using testing::read_file;

constexpr int kPersons = 4;
// The person at whose search the browser goes, or whose search faults before the rest.
constexpr int kStruck = 1;

std::string id_of(int position) {
    return "1101011990010300" + std::to_string(10 + position);
}

enum class Moment { in_a_search, on_the_way_to_the_query_page, in_the_rest };

struct KillCase {
    const char* name;
    Moment moment;
    int tabs;
    // A browser without a window was on the port before the job, which the job leaves running;
    // the one it starts after the kill is its own and quit at its end.
    bool browser_there_before = false;
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

class LostBrowser : public ::testing::TestWithParam<KillCase> {
  protected:
    static void SetUpTestSuite() { standin_ = std::make_unique<testing::PortalStandIn>(); }
    static void TearDownTestSuite() { standin_.reset(); }
    void SetUp() override { standin_->control("reset", "{}"); }
    void TearDown() override { crawler::quit_browser_at(port_); }

    // Kills every process of the browser on the job's port at once.
    void kill_browser() const {
        crawler::LaunchOptions options;
        options.port = port_;
        ASSERT_TRUE(crawler::browser_listening(port_));
        const auto browser = static_cast<pid_t>(crawler::get_browser(options).process_id());
        // The browser runs in a session of its own: its process group is all of it.
        ::kill(-browser, SIGKILL);
        ::kill(browser, SIGKILL);
    }

    // Waits, bounded, until `ready` holds.
    static void wait_until(const std::function<bool()>& ready, const char* what) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!ready()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << what;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    static bool first_call_held(const std::string& id_number) {
        for (const auto& call : nlohmann::json::parse(standin_->query("requests"))) {
            if (call.value("api", "") == "queryPsnBaseInfoByCertno" &&
                call.value("certno", "") == id_number && call["status"].is_null()) {
                return true;
            }
        }
        return false;
    }

    // A tab of the browser on the port that shows the portal.
    bool portal_shown() const {
        if (!crawler::browser_listening(port_)) {
            return false;
        }
        crawler::LaunchOptions options;
        options.port = port_;
        return !crawler::testing::tabs_where(
                    crawler::get_browser(options),
                    "location.href.startsWith('" + standin_->origin() + "')")
                    .empty();
    }

    static inline std::unique_ptr<testing::PortalStandIn> standin_;
    crawler::testing::TempFolder folder_;
    const int port_ = crawler::testing::free_port();
};

TEST_P(LostBrowser, AutoResumeStartsTheBrowserAgainAndCompletesTheJob) {
    const KillCase& c = GetParam();
    std::vector<PersonRecord> persons;
    std::vector<std::string> ids;
    for (int position = 0; position < kPersons; ++position) {
        ids.push_back(id_of(position));
        persons.push_back({{field::full_name, "某人"}, {field::id_number, ids.back()}});
    }
    const std::string input = (folder_.path() / "persons.xlsx").string();
    data::save_person_info(input, persons);
    const std::string output = (folder_.path() / "result.xlsx").string();
    const std::string struck = ids[kStruck];
    const std::string resident = R"({"kind": "resident"})";
    for (const auto& id : ids) {
        standin_->control("scenarios", testing::scenarios(id, resident));
    }
    if (c.moment == Moment::in_a_search) {
        standin_->control("scenarios", testing::scenarios(struck, R"({"responses":)"
                                                                  R"( {"queryPsnBaseInfoByCertno":)"
                                                                  R"( {"noResponse": true}}})"));
    } else if (c.moment == Moment::in_the_rest) {
        standin_->control("scenarios", testing::scenarios(struck, R"({"responses":)"
                                                                  R"( {"queryPsnBaseInfoByCertno":)"
                                                                  R"( {"status": 502}}})"));
    }

    if (c.browser_there_before) {
        crawler::LaunchOptions options = crawler::testing::test_launch_options(folder_);
        options.port = port_;
        crawler::testing::start_browser_by_hand(options);
    }
    const BackgroundRun job(TESSEL_QUERY_PROGRAM, folder_.path(),
                            "--headless --port " + std::to_string(port_) + " --portal-origin " +
                                standin_->origin() + " --input '" + input + "' --output '" +
                                output + "' --tabs " + std::to_string(c.tabs) + " --auto-resume");
    switch (c.moment) {
        case Moment::in_a_search:
            wait_until([&] { return first_call_held(struck); }, "the search was not held");
            kill_browser();
            standin_->control("scenarios", testing::scenarios(struck, resident));
            break;
        case Moment::on_the_way_to_the_query_page:
            wait_until([&] { return portal_shown(); }, "the portal was never shown");
            kill_browser();
            break;
        case Moment::in_the_rest:
            ASSERT_TRUE(job.wait_for("（10 秒后自动继续）")) << job.err();
            standin_->control("scenarios", testing::scenarios(struck, resident));
            kill_browser();
            break;
    }

    ASSERT_EQ(job.status(), 0) << job.err();
    EXPECT_NE(job.err().find("自动继续查询（第 1 次）"), std::string::npos) << job.err();
    EXPECT_FALSE(crawler::browser_listening(port_)) << "the browser the job started stays";
    const std::string log = read_file(folder_.path() / ".tessel_analyzer" / "tessel-query.log");
    if (c.moment != Moment::in_the_rest) {
        EXPECT_NE(log.find("浏览器已关闭或意外退出"), std::string::npos) << log;
    }
    std::vector<std::string> written;
    for (const auto& row : data::read_result_records(output)) {
        written.push_back(field_of(row, field::id_number));
        EXPECT_EQ(field_of(row, field::remark), "") << written.back();
    }
    EXPECT_EQ(written, ids);
    for (int position = 0; position < kPersons; ++position) {
        const int searched =
            position == kStruck && c.moment != Moment::on_the_way_to_the_query_page ? 2 : 1;
        if (c.tabs == 1 || position == kStruck) {
            EXPECT_EQ(standin_->searches("payment", ids[position]), searched) << position;
        } else {
            // The other tabs' persons under way at the kill are searched again.
            EXPECT_LE(standin_->searches("payment", ids[position]), 2) << position;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, LostBrowser,
    ::testing::Values(
        KillCase{"one_tab_in_a_search", Moment::in_a_search, 1},
        KillCase{"one_tab_in_a_search_of_a_browser_started_by_hand", Moment::in_a_search, 1, true},
        KillCase{"three_tabs_in_a_search", Moment::in_a_search, 3},
        KillCase{"on_the_way_to_the_query_page", Moment::on_the_way_to_the_query_page, 1},
        KillCase{"in_the_rest_before_the_automatic_continuation", Moment::in_the_rest, 1}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace tessel::services
