// Whole jobs from the window that nothing outside the program may end, each got over by the
// window's automatic start after the page fault: persons on whom the portal always fails, and a
// browser stopped (SIGSTOP of its process group) for longer than the command time-out. The
// controller offscreen, the engine driving Debian's Chromium with a window (on the virtual
// display that xvfb-run gives this program) on the portal stand-in without login, each test with
// its own browser port, profile and home folder; the waits and time-outs shrunk.

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <optional>

#include <csignal>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "gui_test_support.hpp"
#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"
#include "tessel_analyzer/services/person_faults.hpp"
#include "window_on_standin.hpp"

using namespace std::chrono_literals;

namespace tessel::test {
namespace {

using services::testing::PAYMENT_SEARCH_FAILS;
using services::testing::RESIDENT;
using services::testing::UNIT_SEARCH_FAILS;

constexpr int kRunTimeoutMs = 120000;
constexpr int kPersons = 6;

std::string id_of(int position) {
    return "1101011990010" + std::to_string(50000 + position);
}

class FaultJobs : public WindowOnStandIn {
  protected:
    void SetUp() override {
        WindowOnStandIn::SetUp();
        harness_.auto_resume_delay_ms = 300;
    }

    void TearDown() override {
        if (browser_group_ > 0) {
            ::kill(-browser_group_, SIGCONT);
        }
        WindowOnStandIn::TearDown();
    }

    // Writes a sheet of kPersons residents, chooses it in the window and sets the scenarios,
    // `broken` those of the persons the portal fails on.
    gui::AnalyzerApp& window_with(const std::vector<std::pair<int, const char*>>& broken) {
        std::vector<PersonRecord> rows;
        for (int position = 0; position < kPersons; ++position) {
            rows.push_back({{field::full_name, "人" + std::to_string(position)},
                            {field::id_number, id_of(position)},
                            {field::mobile, "1380000" + std::to_string(1000 + position)}});
            standin_.control("scenarios", services::testing::scenarios(id_of(position), RESIDENT));
        }
        for (const auto& [position, scenario] : broken) {
            standin_.control("scenarios", services::testing::scenarios(id_of(position), scenario));
        }
        const QString workbook = harness_.scratch("居民名单.xlsx");
        data::save_person_info(workbook.toStdString(), rows);
        harness_.open_answers.push_back(workbook);
        gui::AnalyzerApp& app = harness_.start();
        harness_.window().show();
        app.choose_file();
        app.status_var.watch([this](const QString& text) { statuses_.push_back(text); });
        return app;
    }

    // Waits for the job to complete, through as many automatic starts as it takes.
    static bool wait_for_completion(gui::AnalyzerApp& app) {
        return wait_until([&] { return !app.is_running_task && app.start_btn->text() == "已完成"; },
                          kRunTimeoutMs);
    }

    int count_statuses(const QString& text) const {
        return static_cast<int>(std::count(statuses_.begin(), statuses_.end(), text));
    }

    int count_fault_countdowns() const {
        return static_cast<int>(
            std::count_if(statuses_.begin(), statuses_.end(), is_page_fault_countdown));
    }

    std::vector<PersonRecord> result(gui::AnalyzerApp& app) const {
        return data::load_result_records(app.temp_output_path->toStdString());
    }

    pid_t browser_group_ = 0;
    std::vector<QString> statuses_;
};

struct FailingCase {
    const char* name;
    int tabs;
};

void PrintTo(const FailingCase& c, std::ostream* os) {
    *os << c.name;
}

class PersonsAlwaysFailing : public FaultJobs, public ::testing::WithParamInterface<FailingCase> {};

// One person whose every payment search answers HTTP 500 and one, last in the sheet, whose unit
// search always fails: each gets one row with the fault's remark after its third page fault,
// the status names each by the masked ID number, the job completes by itself (one tab: an
// automatic start after each fault), every other row is right and searched once, and
// 重查失败人员 looks the two up again once the portal answers for them.
TEST_P(PersonsAlwaysFailing, GetAFailedRowEachAndTheSecondPassLooksThemUpAgain) {
    const int payment_broken = 2;
    const int unit_broken = kPersons - 1;
    gui::AnalyzerApp& app =
        window_with({{payment_broken, PAYMENT_SEARCH_FAILS}, {unit_broken, UNIT_SEARCH_FAILS}});
    app.search_personal_var.set(true);
    app.parallel_tabs_var.set(GetParam().tabs);
    press_confirmed(app, app.start_btn);
    ASSERT_TRUE(wait_for_completion(app)) << app.status_label->text().toStdString();

    EXPECT_TRUE(harness_.messages.empty());
    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    if (GetParam().tabs == 1) {
        // A batch ends at each fault but the last, after which nobody is left to look up.
        EXPECT_EQ(count_fault_countdowns(), 2 * services::PersonFaults::GIVE_UP_AT - 1);
    }
    const int tries = services::PersonFaults::GIVE_UP_AT;
    const auto rows = result(app);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons));
    for (int position = 0; position < kPersons; ++position) {
        SCOPED_TRACE(position);
        const PersonRecord& row = rows[static_cast<std::size_t>(position)];
        EXPECT_EQ(field_of(row, field::id_number), id_of(position));
        if (position == payment_broken || position == unit_broken) {
            EXPECT_EQ(field_of(row, field::full_name), "人" + std::to_string(position));
            EXPECT_EQ(field_of(row, field::insurance_type), "");
            EXPECT_EQ(field_of(row, field::remark), FAILED_REMARK);
            EXPECT_EQ(standin_.searches("payment", id_of(position)), tries);
            EXPECT_EQ(count_statuses(QString::fromStdString(
                          "身份证号 " + masked_id_number(id_of(position)) +
                          " 多次页面异常，已记为查询失败，继续查询其他人员")),
                      1);
            continue;
        }
        EXPECT_EQ(field_of(row, field::full_name), "居民甲");
        EXPECT_EQ(field_of(row, field::payment_unit), "甲社区");
        EXPECT_EQ(field_of(row, field::remark), "");
        EXPECT_EQ(standin_.searches("payment", id_of(position)), 1);
    }
    EXPECT_EQ(standin_.searches("unit", id_of(unit_broken)), tries);
    EXPECT_EQ(app.summary_label->text(),
              "共查询 6 人：居民 4 人（已缴 2026 年 4 人，未缴 0 人），职工 0 人，未查到 0 人，"
              "查询失败 2 人");
    ASSERT_TRUE(app.retry_btn->isEnabled());

    standin_.control("scenarios", services::testing::scenarios(id_of(payment_broken), RESIDENT));
    standin_.control("scenarios", services::testing::scenarios(id_of(unit_broken), RESIDENT));
    press_confirmed(app, app.retry_btn);
    ASSERT_TRUE(wait_until([&] { return !app.is_running_task; }, kRunTimeoutMs));
    EXPECT_TRUE(harness_.messages.empty());
    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    const auto after = result(app);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(kPersons));
    for (int position = 0; position < kPersons; ++position) {
        SCOPED_TRACE(position);
        const PersonRecord& row = after[static_cast<std::size_t>(position)];
        EXPECT_EQ(field_of(row, field::full_name), "居民甲");
        EXPECT_EQ(field_of(row, field::payment_unit), "甲社区");
        EXPECT_EQ(field_of(row, field::remark), "");
        const bool broken = position == payment_broken || position == unit_broken;
        EXPECT_EQ(standin_.searches("payment", id_of(position)), broken ? tries + 1 : 1);
    }
    EXPECT_FALSE(app.retry_btn->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Tabs, PersonsAlwaysFailing,
                         ::testing::Values(FailingCase{"one_tab", 1}, FailingCase{"three_tabs", 3}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// The whole browser stopped (SIGSTOP of its process group) in the middle of a search, for longer
// than the command time-out: the search's page fault finds the browser not answering either, so
// the batch ends with the page fault, and the automatic starts that meet the browser still
// stopped (its port takes the connection and never answers) end with the page fault too, never
// with an error box. Once the browser is let go the job completes by itself: every row right
// and written once, only the person under way searched again.
TEST_F(FaultJobs, ABrowserStoppedLongerThanTheCommandTimeOutIsGotOverByTheAutomaticStart) {
    services::Timings& timings = harness_.portal.timings;
    timings.command_timeout = 3s;
    timings.browser_answer_timeout = 2s;
    timings.response_timeout = 5s;
    const int struck = 1;
    gui::AnalyzerApp& app = window_with(
        {{struck, R"({"kind": "resident", "name": "居民甲", "unit": {"name": "甲社区"},)"
                  R"( "responses": {"queryPsnBaseInfoByCertno": {"noResponse": true}}})"}});
    // The browser's processes: all of its process group.
    browser_group_ = ::getpgid(static_cast<pid_t>(browser_->process_id()));
    ASSERT_GT(browser_group_, 0);
    press_confirmed(app, app.start_btn);
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& call : nlohmann::json::parse(standin_.query("requests"))) {
                if (call.value("certno", "") == id_of(struck) && call.at("status").is_null()) {
                    return true;
                }
            }
            return false;
        },
        kRunTimeoutMs));
    ASSERT_EQ(::kill(-browser_group_, SIGSTOP), 0);
    standin_.control("scenarios", services::testing::scenarios(id_of(struck), RESIDENT));
    standin_.control("answer", R"({"api": "queryPsnBaseInfoByCertno"})");
    // The batch of the search, then at least one automatic start on the browser still stopped.
    ASSERT_TRUE(wait_until([&] { return count_fault_countdowns() >= 2; }, kRunTimeoutMs))
        << app.status_label->text().toStdString();
    EXPECT_TRUE(harness_.messages.empty());
    ASSERT_EQ(::kill(-browser_group_, SIGCONT), 0);

    ASSERT_TRUE(wait_for_completion(app)) << app.status_label->text().toStdString();
    EXPECT_TRUE(harness_.messages.empty());
    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    const auto rows = result(app);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons));
    for (int position = 0; position < kPersons; ++position) {
        SCOPED_TRACE(position);
        const PersonRecord& row = rows[static_cast<std::size_t>(position)];
        EXPECT_EQ(field_of(row, field::id_number), id_of(position));
        EXPECT_EQ(field_of(row, field::full_name), "居民甲");
        EXPECT_EQ(field_of(row, field::remark), "");
        // The held search was answered while the browser was stopped: the stand-in counts it.
        EXPECT_EQ(standin_.searches("payment", id_of(position)), position == struck ? 2 : 1);
    }
}

}  // namespace
}  // namespace tessel::test
