// A tab whose page crashes in the middle of a job, in Debian's Chromium on the portal stand-in:
// during a payment search (before the answers, between the answers and the reading of the page,
// while the table is read), during a unit search, and while the tab is between two persons.
// The crash is a page fault of that tab, whatever the lookup had read: with one tab the batch
// ends with it and the continuation goes on; with three tabs the tab opens afresh. Either way
// every row is right and written once, the crashed person is looked up again and nobody else
// is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/batch_fixture.hpp"
#include "support/engine_fixture.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/person_query.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::scenarios;

constexpr int kPersons = 6;
// The person whose tab crashes.
constexpr int kCrashed = 0;

// ID numbers of their own for each test, so that a page left open by an earlier test never
// passes for one of this test's.
int test_index = 0;

std::string id_of(int position) {
    return "1101011990" + std::to_string(20000000 + test_index * 100 + position);
}

// A resident as the stand-in answers, with `more` fields of the scenario: the same resident on
// a page that answers or shows its answers in its own way.
std::string resident(const std::string& more = "") {
    return R"({"kind": "resident", "name": "居民", "unit": {"name": "甲社区"})" +
           (more.empty() ? std::string() : ", " + more) + "}";
}

enum class Moment {
    before_the_answers,       // the first answer held back
    before_the_reading,       // both answers in, the page shows them late
    while_the_table_is_read,  // person block and panes shown, the table later
    in_unit_search,           // the unit lookup's last answer held back
    between_two_persons,      // the person done, the tab not yet on the next
};

struct CrashCase {
    const char* name;
    Moment moment;
    int tabs;
};

void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.name;
}

// A page of the portal, in the payment or the unit tab, whose ID field holds the ID number.
std::string page_showing(const std::string& id_number, bool unit_page) {
    return std::string("(() => { const f = document.querySelector('.idcard-input input');") +
           " return !!f && f.value === '" + id_number + "' && location.hash.includes('" +
           (unit_page ? "personalInfo" : "paymentQuery") + "'); })()";
}

class CrashedTab : public testing::BatchFixture, public ::testing::WithParamInterface<CrashCase> {
  protected:
    void SetUp() override {
        BatchFixture::SetUp();
        ++test_index;
    }
    void TearDown() override {
        if (watcher_.joinable()) {
            watcher_.join();
        }
    }

    // The stand-in's calls of that API for the ID number so far, with their statuses (null for
    // a call held back).
    std::vector<nlohmann::json> calls(const std::string& api, const std::string& id_number) {
        std::vector<nlohmann::json> found;
        for (const auto& call : nlohmann::json::parse(standin_->query("requests"))) {
            if (call.value("api", "") == api && call.value("certno", "") == id_number) {
                found.push_back(call.at("status"));
            }
        }
        return found;
    }

    // Crashes the page that makes `expression` true once `ready` holds, then lets the crashed
    // person's next search be answered as any other. Runs beside the batch.
    void crash_when(std::function<bool()> ready, std::string expression) {
        watcher_ =
            std::thread([this, ready = std::move(ready), expression = std::move(expression)] {
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (std::chrono::steady_clock::now() < give_up) {
                    if (ready()) {
                        crash(expression);
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
    }

    void crash(const std::string& expression) {
        const auto tabs = crawler::testing::tabs_where(browser_->browser(), expression);
        ASSERT_EQ(tabs.size(), 1u) << expression;
        crawler::testing::crash_page(tabs.front());
        crashed_ = true;
        standin_->control("scenarios", scenarios(id_of(kCrashed), resident()));
    }

    // The continuation after a page fault, as the window's automatic start makes it.
    void resume(BatchOptions& batch) {
        if (std::filesystem::exists(*batch.temp_output_path)) {
            batch.processed_people = data::load_result_records(*batch.temp_output_path);
        }
        batch.processed_count = static_cast<long long>(progress_.back().first);
        EXPECT_EQ(handle_with_progress(batch), batch.output_path);
    }

    std::thread watcher_;
    std::atomic<bool> crashed_ = false;
};

TEST_P(CrashedTab, IsAPageFaultOfThatTabAndEveryRowIsRightOnce) {
    const CrashCase& c = GetParam();
    std::vector<std::pair<testing::Person, std::string>> persons;
    for (int position = 0; position < kPersons; ++position) {
        persons.push_back({{"人" + std::to_string(position), id_of(position)}, resident()});
    }
    const std::string input = person_sheet(persons);
    BatchOptions batch = options(input);
    batch.parallel_tabs = c.tabs;
    batch.search_personal_info = c.moment == Moment::in_unit_search;
    // Long enough that a lookup still waits for the late page when the crash comes.
    batch.portal.timings.lookup_timeout = 3s;

    const std::string crashed = id_of(kCrashed);
    const auto held = [this, crashed](const char* api) {
        return [this, crashed, api] {
            const auto made = calls(api, crashed);
            return !made.empty() && made.back().is_null();
        };
    };
    const auto answered = [this, crashed](const char* api) {
        return [this, crashed, api] { return !calls(api, crashed).empty(); };
    };
    switch (c.moment) {
        case Moment::before_the_answers:
            standin_->control(
                "scenarios",
                scenarios(
                    crashed,
                    resident(
                        R"("responses": {"queryPsnBaseInfoByCertno": {"noResponse": true}})")));
            crash_when(held("queryPsnBaseInfoByCertno"), page_showing(crashed, false));
            break;
        case Moment::before_the_reading:
            standin_->control("scenarios",
                              scenarios(crashed, resident(R"("render": {"resultLateMs": 6000})")));
            crash_when(answered("queryUrbmiClctDetl"), page_showing(crashed, false));
            break;
        case Moment::while_the_table_is_read:
            standin_->control("scenarios",
                              scenarios(crashed, resident(R"("render": {"tableLateMs": 8000})")));
            crash_when(
                [this, crashed] {
                    return !crawler::testing::tabs_where(
                                browser_->browser(),
                                page_showing(crashed, false) +
                                    " && !!document.querySelector('.medical-insurance-transfer')"
                                    " && !!document.querySelector('.tab-pane')")
                                .empty();
                },
                page_showing(crashed, false));
            break;
        case Moment::in_unit_search:
            standin_->control(
                "scenarios",
                scenarios(
                    crashed,
                    resident(R"("responses": {"getPerMedTreatInfo": {"noResponse": true}})")));
            crash_when(held("getPerMedTreatInfo"), page_showing(crashed, true));
            break;
        case Moment::between_two_persons: {
            // The other tabs' first persons wait for their answers until the crash, so the first
            // person done is the crashed one, and its tab is between two persons when it is
            // reported.
            for (int position = 1; position < c.tabs; ++position) {
                standin_->control(
                    "scenarios",
                    scenarios(
                        id_of(position),
                        resident(
                            R"("responses": {"queryPsnBaseInfoByCertno": {"noResponse": true}})")));
            }
            auto report = batch.progress_callback;
            batch.progress_callback = [this, report, crashed, tabs = c.tabs](std::size_t done,
                                                                             std::size_t total) {
                report(done, total);
                if (done == 1 && !crashed_) {
                    crash(page_showing(crashed, false));
                    if (tabs > 1) {
                        standin_->control("answer", R"({"api": "queryPsnBaseInfoByCertno"})");
                    }
                }
            };
            break;
        }
    }

    if (c.tabs == 1) {
        EXPECT_THROW(handle_with_progress(batch), ContinueFetchError);
        resume(batch);
    } else {
        EXPECT_EQ(handle_with_progress(batch), batch.output_path);
    }
    ASSERT_TRUE(crashed_);

    const auto rows = data::load_result_records(batch.output_path);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons));
    for (int position = 0; position < kPersons; ++position) {
        const PersonRecord& row = rows[static_cast<std::size_t>(position)];
        SCOPED_TRACE(position);
        EXPECT_EQ(field_of(row, field::id_number), id_of(position));
        EXPECT_EQ(field_of(row, field::full_name), "居民");
        EXPECT_EQ(field_of(row, field::insurance_type), "城乡居民基本医疗保险");
        EXPECT_EQ(field_of(row, field::payment_date).substr(0, 10), "2026-01-05");
        EXPECT_EQ(field_of(row, field::remark), "");
        EXPECT_EQ(field_of(row, field::payment_unit), batch.search_personal_info ? "甲社区" : "");
    }
    const int crashed_searches = c.moment == Moment::between_two_persons ? 1 : 2;
    EXPECT_EQ(standin_->searches("payment", crashed), crashed_searches);
    for (int position = 1; position < kPersons; ++position) {
        EXPECT_EQ(standin_->searches("payment", id_of(position)), 1) << position;
    }
    if (batch.search_personal_info) {
        EXPECT_EQ(standin_->searches("unit", crashed), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CrashedTab,
    ::testing::Values(
        CrashCase{"one_tab_before_the_answers", Moment::before_the_answers, 1},
        CrashCase{"three_tabs_before_the_answers", Moment::before_the_answers, 3},
        CrashCase{"one_tab_before_the_reading", Moment::before_the_reading, 1},
        CrashCase{"three_tabs_before_the_reading", Moment::before_the_reading, 3},
        CrashCase{"one_tab_while_the_table_is_read", Moment::while_the_table_is_read, 1},
        CrashCase{"three_tabs_while_the_table_is_read", Moment::while_the_table_is_read, 3},
        CrashCase{"one_tab_in_the_unit_search", Moment::in_unit_search, 1},
        CrashCase{"three_tabs_in_the_unit_search", Moment::in_unit_search, 3},
        CrashCase{"one_tab_between_two_persons", Moment::between_two_persons, 1},
        CrashCase{"three_tabs_between_two_persons", Moment::between_two_persons, 3}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace tessel::services
