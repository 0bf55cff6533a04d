// The batch driver end to end: person workbook in, portal stand-in in headless Chromium, result
// workbook out, with the reports a caller sees and the stand-in's count of every search.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "support/batch_fixture.hpp"
#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/services/person_query.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::EMPLOYEE;
using testing::Person;
using testing::PortalStandIn;
using testing::Progress;
using testing::RESIDENT;
using testing::UNKNOWN;

class BatchDriver : public testing::BatchFixture {};

TEST_F(BatchDriver, RunsAJobToItsResultWorkbook) {
    // The second person has no ID number: the row counts towards progress but yields no result
    // row, so four persons give five reports and three records.
    const std::string input = person_sheet({{{"甲", "110101199001010011"}, RESIDENT},
                                            {{"无证件", ""}, ""},
                                            {{"乙", "110101199001010022"}, EMPLOYEE},
                                            {{"丙", "110101199001010033"}, UNKNOWN}});
    BatchOptions batch = options(input);
    // Turns on the unit lookup, which is what fills payment_unit for 甲.
    batch.search_personal_info = true;

    EXPECT_EQ(handle_with_progress(batch), batch.output_path);

    // Each pair is persons done and persons in the sheet. The first report comes before any person
    // is done, so a sheet of n persons gives n + 1 reports.
    EXPECT_EQ(progress_, (Progress{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_EQ(statuses_, std::vector<std::string>{"正在查询，请稍候..."});
    const auto result = data::load_result_records(batch.output_path);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(column(result, field::full_name),
              (std::vector<std::string>{"居民甲", "职工乙", "丙"}));
    EXPECT_EQ(column(result, field::insurance_type),
              (std::vector<std::string>{"城乡居民基本医疗保险", "职工基本医疗保险", ""}));
    EXPECT_EQ(column(result, field::payment_unit), (std::vector<std::string>{"甲社区", "", ""}));
    // A person the portal does not know still gets a row, with an empty insurance type and the
    // reason in the remark.
    EXPECT_EQ(column(result, field::remark), (std::vector<std::string>{"", "", "查无此人"}));
    EXPECT_EQ(column(result, field::mobile),
              (std::vector<std::string>{"13800138000", "13800138000", "13800138000"}));
    // The unit is looked up for residents only; every person is searched once.
    EXPECT_EQ(standin_->searches("unit", "110101199001010011"), 1);
    EXPECT_EQ(standin_->searches("unit", "110101199001010022"), 0);
    for (const char* id : {"110101199001010011", "110101199001010022", "110101199001010033"}) {
        EXPECT_EQ(standin_->searches("payment", id), 1) << id;
    }
    // The partial result holds the same persons as the final one.
    EXPECT_EQ(data::load_result_records(*batch.temp_output_path), result);
}

// A sheet without persons has nobody to look up: it is refused as a sheet without ID numbers
// is, before the result is written or any tab opens.
TEST_F(BatchDriver, EmptySheetIsRefusedBeforeAnyTab) {
    BatchOptions batch = options(person_sheet({}));
    try {
        handle_with_progress(batch);
        FAIL() << "no error";
    } catch (const NoIdNumbersError& error) {
        EXPECT_NE(std::string(error.what()).find("表头下没有人员"), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(progress_.empty());
    EXPECT_FALSE(std::filesystem::exists(batch.output_path));
}

TEST_F(BatchDriver, MissingPersonWorkbookEndsBeforeAnyTab) {
    BatchOptions batch = options((folder_.path() / "nowhere.xlsx").string());
    // The error is caught by hand because its text is compared too. FAIL returns from the test, so
    // the handler sees only what the batch threw.
    try {
        handle_with_progress(batch);
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), "未找到输入文件: " + batch.input_path);
    }
    // Not even the starting report is made, so a caller sees the error before any progress.
    EXPECT_TRUE(progress_.empty());
}

// A login that ends in the middle of a job is a page fault at the first search it refuses;
// the job resumed after a new login finishes with every person searched exactly once, also
// with persons without ID numbers before and at the resumption point.
TEST_F(BatchDriver, PageFaultThenResumptionLooksEveryPersonUpOnce) {
    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022",
                                          "110101199001010033", "110101199001010044"};
    // Persons without ID numbers stand at positions 0, 2 and 5, which makes the position in the
    // sheet differ from the number of result rows at every point checked below.
    const std::string input = person_sheet({{{"无证件一", ""}, ""},
                                            {{"甲", ids[0]}, RESIDENT},
                                            {{"无证件二", ""}, ""},
                                            {{"乙", ids[1]}, EMPLOYEE},
                                            {{"丙", ids[2]}, RESIDENT},
                                            {{"无证件三", ""}, ""},
                                            {{"丁", ids[3]}, EMPLOYEE}});
    // The searches of 甲 and 乙 use up the two allowed, so 丙 at position 4 is the first to be
    // refused.
    standin_->control("login", R"({"required": true, "loggedIn": true, "expireAfterSearches": 2})");
    BatchOptions first = options(input);
    EXPECT_THROW(handle_with_progress(first), ContinueFetchError);
    ASSERT_FALSE(progress_.empty());
    // Four done are 甲, 乙 and the two persons without ID numbers before them; 丙 is not counted.
    EXPECT_EQ(progress_.back(), (std::pair<std::size_t, std::size_t>{4, 7}));
    const auto partial = data::load_result_records(*first.temp_output_path);
    // Only two rows stand for the four persons done, so the number of rows cannot serve as the
    // position to resume from.
    EXPECT_EQ(column(partial, field::id_number), (std::vector<std::string>{ids[0], ids[1]}));

    standin_->control("login", R"({"loggedIn": true})");
    // Leaves only the resumed run's reports for the comparison below.
    progress_.clear();
    BatchOptions resumed = options(input);
    // A resumption takes both parts: the rows to carry over, and the count of sheet rows done,
    // which is 4 here and not the 2 of partial.size().
    resumed.processed_people = partial;
    resumed.processed_count = 4;
    handle_with_progress(resumed);

    // The count carries on from 4 instead of starting again at 0.
    EXPECT_EQ(progress_, (Progress{{4, 7}, {5, 7}, {6, 7}, {7, 7}}));
    const auto result = data::load_result_records(resumed.output_path);
    // Carried and new rows end up together in sheet order.
    EXPECT_EQ(column(result, field::id_number), ids);
    for (const auto& id : ids) {
        EXPECT_EQ(standin_->searches("payment", id), 1) << id;
    }
}

TEST_F(BatchDriver, CarriedRecordsAreWrittenUnchangedAndBlankOnesDropped) {
    const std::string input = person_sheet(
        {{{"甲", "110101199001010011"}, RESIDENT}, {{"乙", "110101199001010022"}, EMPLOYEE}});
    BatchOptions batch = options(input);
    // The name and the remark differ from what a new search would bring (居民甲 and no such remark),
    // so a record replaced by a fresh lookup would show.
    const PersonRecord earlier = {{field::full_name, "甲"},
                                  {field::id_number, "110101199001010011"},
                                  {field::mobile, "13800138000"},
                                  {field::remark, "上次的结果"}};
    // The empty record belongs to no person and must not become a row: two rows are expected from
    // two carried records and one new lookup.
    batch.processed_people = {{}, earlier};
    // The count is larger than the sheet of two. 乙, who has no carried row, is looked up all the
    // same, and the first report says 1 of 2, so the count alone does not mark a person as
    // finished.
    batch.processed_count = 9;
    handle_with_progress(batch);
    const auto result = data::load_result_records(batch.output_path);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(field_of(result[0], field::remark), "上次的结果");
    EXPECT_EQ(field_of(result[1], field::full_name), "职工乙");
    EXPECT_EQ(standin_->searches("payment", "110101199001010011"), 0);
    EXPECT_EQ(progress_.front(), (std::pair<std::size_t, std::size_t>{1, 2}));
}

TEST_F(BatchDriver, StopBeforeAPersonLooksNothingUp) {
    BatchOptions batch = options(person_sheet({{{"甲", "110101199001010011"}, RESIDENT}}));
    // Asks for the stop from the very first question on.
    batch.stop_checker = [] { return true; };
    try {
        handle_with_progress(batch);
        FAIL() << "no interruption";
    } catch (const InterruptedError& error) {
        EXPECT_STREQ(error.what(), "用户终止查询");
    }
    EXPECT_EQ(standin_->searches("payment", "110101199001010011"), 0);
    // The starting report precedes the first question, so a stopped batch has still reported 0 of
    // 1.
    EXPECT_EQ(progress_, (Progress{{0, 1}}));
}

// A stop asked for once a person is done ends the batch before the next person; the partial
// result holds the person done, so a continuation searches nobody twice.
TEST_F(BatchDriver, StopAfterAPersonKeepsItInThePartialResult) {
    BatchOptions batch = options(person_sheet(
        {{{"甲", "110101199001010011"}, RESIDENT}, {{"乙", "110101199001010022"}, RESIDENT}}));
    std::atomic<bool> stop = false;
    batch.progress_callback = [this, &stop](std::size_t done, std::size_t total) {
        progress_.emplace_back(done, total);
        stop = done == 1;
    };
    batch.stop_checker = [&stop] { return stop.load(); };
    EXPECT_THROW(handle_with_progress(batch), InterruptedError);
    EXPECT_EQ(progress_, (Progress{{0, 2}, {1, 2}}));
    EXPECT_EQ(standin_->searches("payment", "110101199001010011"), 1);
    EXPECT_EQ(standin_->searches("payment", "110101199001010022"), 0);
    const auto partial = data::read_result_records(*batch.temp_output_path);
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(field_of(partial[0], field::id_number), "110101199001010011");
}

TEST_F(BatchDriver, FailedPartialWritesAreSkippedAFailedFinalWriteEndsTheBatch) {
    BatchOptions batch = options(person_sheet(
        {{{"甲", "110101199001010011"}, RESIDENT}, {{"乙", "110101199001010022"}, EMPLOYEE}}));
    // The paths pass the check before the first lookup; then folders come to stand where the
    // partial result and the output should go.
    batch.progress_callback = [this, &batch](std::size_t done, std::size_t total) {
        // This callback replaces the one that fills progress_, so it has to record the reports
        // itself.
        progress_.emplace_back(done, total);
        // The report of 0 done falls between the path check and the first lookup. Folders made any
        // earlier would fail the check, and the batch would end without a search.
        if (done == 0) {
            std::filesystem::create_directories(*batch.temp_output_path);
            std::filesystem::create_directories(batch.output_path);
        }
    };

    EXPECT_THROW(handle_with_progress(batch), WorkbookWriteError);
    ASSERT_FALSE(progress_.empty());
    // Both persons were done when the error came, so the failed partial writes on the way did not
    // stop the batch; only the final write did.
    EXPECT_EQ(progress_.back(), (std::pair<std::size_t, std::size_t>{2, 2}));
    EXPECT_EQ(standin_->searches("payment", "110101199001010022"), 1);
}

TEST_F(BatchDriver, UnitOptionLooksUpResidentsOnlyAndKeepsGoingWhenTheUnitFails) {
    // Code 1 is an answer from the portal that says the unit query failed. It leaves the batch
    // running, unlike the status 500 for the same query in PageFaultsCloseTheirTabs, which ends
    // it.
    const std::string input = person_sheet(
        {{{"甲", "110101199001010011"},
          R"({"name": "居民甲", "responses": {"queryInsPsnList": {"code": 1, "message": "单位查询失败"}}})"},
         {{"乙", "110101199001010022"}, RESIDENT}});
    BatchOptions batch = options(input);
    batch.search_personal_info = true;
    handle_with_progress(batch);
    const auto result = data::load_result_records(batch.output_path);
    // 甲 keeps a row with the unit blank, and the lookup for 乙 goes ahead as usual.
    EXPECT_EQ(column(result, field::payment_unit), (std::vector<std::string>{"", "甲社区"}));
    // The message of the failed unit query does not reach the remark, which would otherwise make
    // the person look like a failed payment lookup.
    EXPECT_EQ(column(result, field::remark), (std::vector<std::string>{"", ""}));
}

TEST_F(BatchDriver, UnitPageFaultEndsTheBatchWithoutThePerson) {
    const std::string input =
        person_sheet({{{"甲", "110101199001010011"}, RESIDENT},
                      {{"乙", "110101199001010022"},
                       R"({"responses": {"getPerMedTreatInfo": {"status": 500}}})"}});
    BatchOptions batch = options(input);
    batch.search_personal_info = true;
    EXPECT_THROW(handle_with_progress(batch), ContinueFetchError);
    // 乙 has no row and is not counted as done, although the fault struck in the unit lookup, so a
    // resumption looks the person up from the start.
    EXPECT_EQ(column(data::load_result_records(*batch.temp_output_path), field::id_number),
              std::vector<std::string>{"110101199001010011"});
    EXPECT_EQ(progress_.back(), (std::pair<std::size_t, std::size_t>{1, 2}));
}

// The stand-in's tabs open in the test browser: id and address of each.
std::map<std::string, std::string> portal_tabs(int port, const std::string& origin) {
    std::map<std::string, std::string> tabs;
    // The browser's DevTools endpoint lists its open targets as JSON, independently of the driver
    // under test.
    const auto targets =
        crawler::fetch_json("http://127.0.0.1:" + std::to_string(port) + "/json/list");
    // A list that could not be fetched reads as no tabs at all.
    for (const auto& target : targets.value_or(nlohmann::json::array())) {
        const std::string url = target.value("url", "");
        if (target.value("type", "") == "page" && url.starts_with(origin)) {
            tabs.emplace(target.value("id", ""), url);
        }
    }
    return tabs;
}

// Which of the batch's two tabs each kind of page fault closes: the payment lookup's closes
// both, the unit lookup's only the payment tab.
TEST_F(BatchDriver, PageFaultsCloseTheirTabs) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* pages;  // the stand-in's page shapes
        bool unit_tab_stays;
    };
    const Case cases[] = {
        {"payment fault after the search",
         R"({"responses": {"queryPsnBaseInfoByCertno": {"status": 500}}})", "{}", false},
        {"payment fault before the search", RESIDENT, R"({"payment": {"searchButton": false}})",
         false},
        {"unit fault after the search", R"({"responses": {"queryInsPsnList": {"status": 500}}})",
         "{}", true},
        {"unit fault before the search", RESIDENT, R"({"personal": {"searchButton": false}})",
         true},
    };
    for (const Case& c : cases) {
        // Clears the page shapes of the case before, so that a missing search button does not
        // carry over.
        standin_->control("reset", "{}");
        // The case's text is spliced in as the value of pages: "{}" gives {"pages": {}}, which
        // changes nothing.
        standin_->control("settings", std::string(R"({"pages": )") + c.pages + "}");
        const std::string input = person_sheet({{{"甲", "110101199001010011"}, c.scenario}});
        // All cases share one browser, and the third leaves its unit tab open. Without this
        // snapshot the fourth case would count two tabs instead of one.
        const auto before = portal_tabs(browser_->port(), standin_->origin());
        BatchOptions batch = options(input);
        batch.search_personal_info = true;
        EXPECT_THROW(handle_with_progress(batch), ContinueFetchError) << c.name;

        std::vector<std::string> left;
        for (const auto& [id, url] : portal_tabs(browser_->port(), standin_->origin())) {
            if (!before.contains(id)) {
                left.push_back(url);
            }
        }
        if (c.unit_tab_stays) {
            // Has to stop the test on a mismatch, since the next line reads left[0].
            ASSERT_EQ(left.size(), 1u) << c.name;
            EXPECT_NE(left[0].find("#/grs/personalInfo"), std::string::npos) << c.name;
        } else {
            EXPECT_TRUE(left.empty()) << c.name << ": " << left.size() << " tabs left";
        }
    }
}

TEST_F(BatchDriver, LoginPageAtBothChecksIsReportedTwiceAndTheMobileFilledIn) {
    standin_->control("login", R"({"required": true, "loggedIn": false})");
    BatchOptions batch = options(person_sheet({{{"甲", "110101199001010011"}, RESIDENT}}));
    batch.login_mobile = "13912345678";
    batch.portal.timings.poll_tries = 2;
    // The new tab may still be loading the portal at the first check.
    batch.portal.timings.probe_timeout = 5s;
    EXPECT_ANY_THROW(handle_with_progress(batch));
    EXPECT_EQ(statuses_,
              (std::vector<std::string>{"请先前往浏览器登录平台", "请先前往浏览器登录平台"}));
    const crawler::Tab payment_tab = browser_->browser().latest_tab();
    EXPECT_EQ(
        crawler::testing::evaluate(
            payment_tab, "document.querySelector('input[placeholder=\"请输入手机号\"]').value"),
        "13912345678");
}

TEST_F(BatchDriver, LoginDoneBetweenTheChecksLetsTheBatchRun) {
    standin_->control("login", R"({"required": true, "loggedIn": false})");
    BatchOptions batch = options(person_sheet({{{"甲", "110101199001010011"}, RESIDENT}}));
    batch.portal.timings.login_wait = 3s;
    // The new tab may still be loading the portal at the first check.
    batch.portal.timings.probe_timeout = 5s;
    // The user logs in once the first check has asked for it.
    std::atomic<bool> asked = false;
    batch.status_callback = [this, &asked](const std::string& text) {
        statuses_.push_back(text);
        asked = true;
    };
    std::thread user([&asked] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!asked && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        standin_->control("login", R"({"loggedIn": true})");
    });
    handle_with_progress(batch);
    user.join();
    EXPECT_EQ(statuses_,
              (std::vector<std::string>{"请先前往浏览器登录平台", "正在查询，请稍候..."}));
    EXPECT_EQ(standin_->searches("payment", "110101199001010011"), 1);
}

// The user logs in only after the second check, while the batch waits for the portal's menu:
// the status asks for the login until the first lookup has gone through, and then says that
// the batch is querying.
TEST_F(BatchDriver, LoginDoneAfterTheChecksTheStatusSaysQueryingOnceALookupIsDone) {
    standin_->control("login", R"({"required": true, "loggedIn": false})");
    BatchOptions batch = options(person_sheet(
        {{{"甲", "110101199001010011"}, RESIDENT}, {{"乙", "110101199001010022"}, EMPLOYEE}}));
    // The new tab may still be loading the portal at the first check.
    batch.portal.timings.probe_timeout = 5s;
    std::atomic<int> asked = 0;
    batch.status_callback = [this, &asked](const std::string& text) {
        statuses_.push_back(text);
        ++asked;
    };
    std::thread user([&asked] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (asked < 2 && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        standin_->control("login", R"({"loggedIn": true})");
    });
    handle_with_progress(batch);
    user.join();
    EXPECT_EQ(statuses_,
              (std::vector<std::string>{"请先前往浏览器登录平台", "请先前往浏览器登录平台",
                                        "正在查询，请稍候..."}));
    EXPECT_EQ(standin_->searches("payment", "110101199001010022"), 1);
}

// A remark longer than a cell holds is cut to fit, with one diagnostic line for its row, not
// one at every later write.
TEST_F(BatchDriver, AValueTooLongForACellIsCutWithOneDiagnosticLine) {
    // A cell holds 32767 characters, so 40000 is well over the limit. Plain letters need no
    // escaping in the JSON below.
    const std::string long_message(40000, 'x');
    const std::string scenario = R"({"kind": "unknown", "message": ")" + long_message + "\"}";
    // Two persons are needed to tell lines per row from lines per write: their rows go into both
    // the partial and the final result, so a line at every write would give at least four.
    const std::string input = person_sheet(
        {{{"甲", "110101199001010011"}, scenario}, {{"乙", "110101199001010022"}, scenario}});
    BatchOptions batch = options(input);

    ::testing::internal::CaptureStdout();
    handle_with_progress(batch);
    const std::string diagnostics = ::testing::internal::GetCapturedStdout();

    std::size_t cut_lines = 0;
    // Counts the occurrences of the phrase, starting each search one position after the last hit.
    for (std::size_t at = diagnostics.find("超过单元格上限"); at != std::string::npos;
         at = diagnostics.find("超过单元格上限", at + 1)) {
        ++cut_lines;
    }
    EXPECT_EQ(cut_lines, 2u) << diagnostics.substr(0, 2000);
    // The line names the person and the column, so the user can find the cell that was cut.
    EXPECT_NE(diagnostics.find("身份证号 110101199001010022 的“备注”"), std::string::npos);
    const auto result = data::load_result_records(batch.output_path);
    ASSERT_EQ(result.size(), 2u);
    // The first 32767 of the 40000 characters survive, with no mark added at the cut.
    EXPECT_EQ(field_of(result[1], field::remark), std::string(32767, 'x'));
}

// A partial-result path that cannot be written is found out before the first lookup.
TEST_F(BatchDriver, AnUnwritablePartialResultFailsBeforeAnyLookup) {
    const std::string input = person_sheet({{{"甲", "110101199001010011"}, RESIDENT}});
    BatchOptions batch = options(input);
    // The path is an existing folder, so no file can be written there.
    batch.temp_output_path = folder_.path().string();
    EXPECT_THROW(handle_with_progress(batch), WorkbookWriteError);
    EXPECT_EQ(standin_->searches("payment", "110101199001010011"), 0);
    // The check comes before the starting report, so the caller sees no progress at all.
    EXPECT_TRUE(progress_.empty());
}

}  // namespace
}  // namespace tessel::services
