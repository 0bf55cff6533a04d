// Persons on whom the portal always fails, in Debian's Chromium on the portal stand-in, through
// tessel-query --auto-resume as a user starts a night's job: one whose every payment search the
// portal answers with HTTP 500, and one whose unit search always fails. With one tab and with
// three the job completes by itself: each of them gets one row, the sheet's data with the
// fault's remark, after their third page fault, the log and the messages name them by the
// masked ID number, every other row is right and searched once, and --retry-failed looks the
// two up again once the portal answers for them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/background_run.hpp"
#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"
#include "tessel_analyzer/services/person_faults.hpp"

namespace tessel::services {
namespace {

using testing::BackgroundRun;
using testing::PAYMENT_SEARCH_FAILS;
using testing::read_file;
using testing::RESIDENT;
using testing::scenarios;
using testing::UNIT_SEARCH_FAILS;

constexpr int kPersons = 6;

std::string id_of(int position) {
    return "1101011990010" + std::to_string(40000 + position);
}

struct FailingCase {
    const char* name;
    int tabs;
    // Sheet positions of the person whose payment search fails and of the one whose unit
    // search fails; the last position is the edge where the job's rows stand for every person
    // once that person is given up.
    int payment_broken;
    int unit_broken;
};

void PrintTo(const FailingCase& c, std::ostream* os) {
    *os << c.name;
}

class PersonAlwaysFailing : public ::testing::TestWithParam<FailingCase> {
  protected:
    static void SetUpTestSuite() { standin_ = std::make_unique<testing::PortalStandIn>(); }
    static void TearDownTestSuite() { standin_.reset(); }
    void SetUp() override { standin_->control("reset", "{}"); }
    void TearDown() override { crawler::quit_browser_at(port_); }

    std::string arguments() const {
        return "--headless --unit --port " + std::to_string(port_) + " --portal-origin " +
               standin_->origin() + " --input '" + input_ + "' --output '" + output_ + "' --tabs " +
               std::to_string(GetParam().tabs);
    }

    std::string log() const {
        return read_file(folder_.path() / ".tessel_analyzer" / "tessel-query.log");
    }

    static inline std::unique_ptr<testing::PortalStandIn> standin_;
    crawler::testing::TempFolder folder_;
    const int port_ = crawler::testing::free_port();
    const std::string input_ = (folder_.path() / "persons.xlsx").string();
    const std::string output_ = (folder_.path() / "result.xlsx").string();
};

TEST_P(PersonAlwaysFailing, AutoResumeGivesEachOneFailedRowAndARetryLooksThemUpAgain) {
    const FailingCase& c = GetParam();
    std::vector<PersonRecord> sheet;
    for (int position = 0; position < kPersons; ++position) {
        sheet.push_back({{field::full_name, "人" + std::to_string(position)},
                         {field::id_number, id_of(position)},
                         {field::mobile, "1380000" + std::to_string(1000 + position)}});
        standin_->control("scenarios", scenarios(id_of(position), RESIDENT));
    }
    data::save_person_info(input_, sheet);
    standin_->control("scenarios", scenarios(id_of(c.payment_broken), PAYMENT_SEARCH_FAILS));
    standin_->control("scenarios", scenarios(id_of(c.unit_broken), UNIT_SEARCH_FAILS));

    const BackgroundRun job(TESSEL_QUERY_PROGRAM, folder_.path(), arguments() + " --auto-resume");
    const int status = job.status();
    if (status == -1) {
        job.kill();
    }
    ASSERT_EQ(status, 0) << job.err();

    const auto rows = data::read_result_records(output_);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons)) << job.err();
    for (int position = 0; position < kPersons; ++position) {
        SCOPED_TRACE(position);
        const PersonRecord& row = rows[static_cast<std::size_t>(position)];
        EXPECT_EQ(field_of(row, field::id_number), id_of(position));
        EXPECT_EQ(field_of(row, field::mobile), "1380000" + std::to_string(1000 + position));
        if (position == c.payment_broken || position == c.unit_broken) {
            // The sheet's data, nothing of a page that failed, and the fault's remark.
            EXPECT_EQ(field_of(row, field::full_name), "人" + std::to_string(position));
            EXPECT_EQ(field_of(row, field::insurance_type), "");
            EXPECT_EQ(field_of(row, field::payment_unit), "");
            // The remark of every other failed lookup, which asks for another look.
            EXPECT_EQ(field_of(row, field::remark), "发生异常，请重新查询或人工核对");
            EXPECT_TRUE(is_failed_record(row));
            const std::string masked = masked_id_number(id_of(position));
            EXPECT_NE(
                log().find("身份证号 " + masked + " 已 3 次页面异常，记为查询失败（发生异常）"),
                std::string::npos);
            EXPECT_NE(job.err().find("身份证号 " + masked + " 多次页面异常，已记为查询失败"),
                      std::string::npos)
                << job.err();
            continue;
        }
        EXPECT_EQ(field_of(row, field::full_name), "居民甲");
        EXPECT_EQ(field_of(row, field::insurance_type), "城乡居民基本医疗保险");
        EXPECT_EQ(field_of(row, field::payment_unit), "甲社区");
        EXPECT_EQ(field_of(row, field::remark), "");
        EXPECT_EQ(standin_->searches("payment", id_of(position)), 1);
        EXPECT_EQ(standin_->searches("unit", id_of(position)), 1);
    }
    EXPECT_EQ(log().find(id_of(c.payment_broken)), std::string::npos) << "unmasked in the log";
    const int tries = PersonFaults::GIVE_UP_AT;
    EXPECT_EQ(standin_->searches("payment", id_of(c.payment_broken)), tries);
    EXPECT_EQ(standin_->searches("unit", id_of(c.payment_broken)), 0);
    EXPECT_EQ(standin_->searches("payment", id_of(c.unit_broken)), tries);
    EXPECT_EQ(standin_->searches("unit", id_of(c.unit_broken)), tries);
    if (c.tabs == 1) {
        // One tab ends a batch at each fault but the last, after which nobody is left to look
        // up: six faults, five automatic continuations.
        EXPECT_NE(job.err().find("自动继续查询（第 5 次）"), std::string::npos) << job.err();
        EXPECT_EQ(job.err().find("自动继续查询（第 6 次）"), std::string::npos) << job.err();
        // Each rest says which time in a row the page fault came, when the retry comes, and
        // how the page failed.
        for (int round = 1; round <= 5; ++round) {
            EXPECT_NE(job.err().find("页面异常（第 " + std::to_string(round) +
                                     " 次），10 秒后自动重试：发生异常"),
                      std::string::npos)
                << job.err();
        }
        EXPECT_EQ(job.err().find("页面异常（第 6 次）"), std::string::npos) << job.err();
    }

    // The second pass, once the portal answers for them: exactly the two are looked up again.
    standin_->control("scenarios", scenarios(id_of(c.payment_broken), RESIDENT));
    standin_->control("scenarios", scenarios(id_of(c.unit_broken), RESIDENT));
    const BackgroundRun retry(TESSEL_QUERY_PROGRAM, folder_.path(),
                              arguments() + " --retry-failed");
    ASSERT_EQ(retry.status(), 0) << retry.err();
    const auto after = data::read_result_records(output_);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(kPersons));
    for (int position = 0; position < kPersons; ++position) {
        SCOPED_TRACE(position);
        const PersonRecord& row = after[static_cast<std::size_t>(position)];
        EXPECT_EQ(field_of(row, field::id_number), id_of(position));
        EXPECT_EQ(field_of(row, field::full_name), "居民甲");
        EXPECT_EQ(field_of(row, field::payment_unit), "甲社区");
        EXPECT_EQ(field_of(row, field::remark), "");
        const bool broken = position == c.payment_broken || position == c.unit_broken;
        EXPECT_EQ(standin_->searches("payment", id_of(position)), broken ? tries + 1 : 1)
            << retry.err();
    }
    EXPECT_EQ(standin_->searches("unit", id_of(c.unit_broken)), tries + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PersonAlwaysFailing,
                         ::testing::Values(FailingCase{"one_tab", 1, 2, kPersons - 1},
                                           FailingCase{"three_tabs", 3, 2, kPersons - 1}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace tessel::services
