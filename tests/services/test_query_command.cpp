// tessel-query as a script would run it: exit statuses, messages, and a job that a page fault
// interrupts and --resume finishes with every person searched once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include <sys/wait.h>

#include "support/background_run.hpp"
#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"

namespace tessel::services {
namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

using testing::read_file;

class QueryCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        standin_ = std::make_unique<testing::PortalStandIn>();
        browser_ = std::make_unique<crawler::testing::TestBrowser>();
    }
    static void TearDownTestSuite() {
        browser_.reset();
        standin_.reset();
    }
    void SetUp() override { standin_->control("reset", "{}"); }

    // Runs tessel-query with the arguments (each already quoted where it needs to be), with
    // the test's folder as home so that nothing lands in the real settings folder; environment
    // holds further NAME='value' settings for the program.
    ProgramRun run(const std::string& arguments, const std::string& environment = "") {
        const auto out = folder_.path() / "out.txt";
        const auto err = folder_.path() / "err.txt";
        const std::string command = "HOME='" + folder_.path().string() + "' " + environment + " '" +
                                    TESSEL_QUERY_PROGRAM + "' " + arguments + " </dev/null >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        return ProgramRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
    }

    // A headless batch on the test's browser; without --portal-origin unless given one.
    std::string job_arguments(const std::string& input, const std::string& output) {
        return "--headless --port " + std::to_string(browser_->port()) + " --input '" + input +
               "' --output '" + output + "'";
    }
    std::string batch_arguments(const std::string& input, const std::string& output) {
        return job_arguments(input, output) + " --portal-origin " + standin_->origin();
    }

    std::string person_sheet(const std::vector<std::string>& ids) {
        std::vector<PersonRecord> rows;
        for (const auto& id : ids) {
            rows.push_back({{field::full_name, "某人"}, {field::id_number, id}});
        }
        const std::string path = (folder_.path() / "persons.xlsx").string();
        data::save_person_info(path, rows);
        return path;
    }

    // Persons with the given ID numbers; the stand-in answers each after `delay_ms`.
    std::string slow_person_sheet(const std::vector<std::string>& ids, int delay_ms) {
        std::string scenarios = "{";
        for (const auto& id : ids) {
            scenarios += (scenarios.size() > 1 ? ", \"" : "\"") + id +
                         R"(": {"responses": {"queryPsnBaseInfoByCertno": {"delayMs": )" +
                         std::to_string(delay_ms) + "}}}";
        }
        standin_->control("scenarios", scenarios + "}");
        return person_sheet(ids);
    }

    // The ID numbers of the result's rows, in order.
    static std::vector<std::string> written_ids(const std::string& output) {
        std::vector<std::string> written;
        for (const auto& record : data::read_result_records(output)) {
            written.push_back(field_of(record, field::id_number));
        }
        return written;
    }

    // Finishes a three-tab job that was killed with --resume: every person once, in sheet
    // order; the persons of the partial result are not searched again, and at most the persons
    // under way at the kill (one a tab) are. A search of `faulted` that a page fault ended before
    // the kill counts apart.
    void resume_three_tab_job(const std::string& input, const std::string& output,
                              const std::vector<std::string>& ids,
                              const std::vector<PersonRecord>& partial,
                              const std::string& faulted = "") {
        const ProgramRun resumed = run(batch_arguments(input, output) + " --tabs 3 --resume");
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_EQ(written_ids(output), ids);
        const auto searches_of_id = [&faulted](const std::string& id) {
            return standin_->searches("payment", id) - (id == faulted ? 1 : 0);
        };
        int searched_again = 0;
        for (const auto& id : ids) {
            EXPECT_GE(searches_of_id(id), 1) << id;
            searched_again += searches_of_id(id) - 1;
        }
        for (const auto& record : partial) {
            const std::string& id = field_of(record, field::id_number);
            EXPECT_EQ(searches_of_id(id), 1) << id;
        }
        EXPECT_LE(searched_again, 3);
    }

    // How often the stand-in was asked about each ID number.
    static std::vector<int> searches_of(const std::vector<std::string>& ids) {
        std::vector<int> searches;
        for (const auto& id : ids) {
            searches.push_back(standin_->searches("payment", id));
        }
        return searches;
    }

    static inline std::unique_ptr<testing::PortalStandIn> standin_;
    static inline std::unique_ptr<crawler::testing::TestBrowser> browser_;
    crawler::testing::TempFolder folder_;
};

// With --login-wait 0 the login that runs out in the middle of the job is a page fault, as it
// was before the job waited for the login.
TEST_F(QueryCommand, PageFaultExitsResumablyAndResumeFinishesTheJob) {
    const std::vector<std::string> ids = {"110101199001010011", "", "110101199001010022",
                                          "110101199001010033"};
    const std::string input = person_sheet(ids);
    const std::string output = (folder_.path() / "result.xlsx").string();
    standin_->control("login", R"({"required": true, "loggedIn": true, "expireAfterSearches": 1})");

    const ProgramRun interrupted = run(batch_arguments(input, output) + " --login-wait 0");
    EXPECT_EQ(interrupted.status, 3) << interrupted.err;
    EXPECT_NE(interrupted.err.find("页面发生异常，请继续或重新启动任务"), std::string::npos)
        << interrupted.err;
    EXPECT_EQ(interrupted.err.find("请先前往浏览器登录平台"), std::string::npos) << interrupted.err;
    EXPECT_EQ(data::load_result_records(output).size(), 1u);

    standin_->control("login", R"({"loggedIn": true})");
    const ProgramRun resumed = run(batch_arguments(input, output) + " --resume");
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("查询完成，结果已写入: " + output), std::string::npos)
        << resumed.err;
    EXPECT_EQ(data::load_result_records(output).size(), 3u);
    for (const auto& id : ids) {
        if (!id.empty()) {
            EXPECT_EQ(standin_->searches("payment", id), 1) << id;
        }
    }
    // The diagnostic lines: each ID number before its lookup, then the outcome.
    EXPECT_NE(resumed.out.find("110101199001010033\n"), std::string::npos) << resumed.out;
    EXPECT_NE(resumed.out.find("{\"success\":"), std::string::npos) << resumed.out;
}

TEST_F(QueryCommand, AnEarlierResultIsReplacedOnlyWithOverwrite) {
    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022"};
    const std::string input = person_sheet(ids);
    const std::string output = (folder_.path() / "result.xlsx").string();
    ASSERT_EQ(run(batch_arguments(input, output)).status, 0);
    const std::string earlier = read_file(output);

    const ProgramRun refused = run(batch_arguments(input, output));
    EXPECT_EQ(refused.status, 2) << refused.err;
    for (const char* expected : {"已有 2 人的查询结果", "--resume", "--overwrite"}) {
        EXPECT_NE(refused.err.find(expected), std::string::npos) << expected << refused.err;
    }
    EXPECT_NE(refused.err.find(output), std::string::npos) << refused.err;
    EXPECT_EQ(run(batch_arguments(input, output) + " --resume --overwrite").status, 2);
    EXPECT_EQ(read_file(output), earlier);
    EXPECT_EQ(standin_->searches("payment", ids[0]), 1);

    const ProgramRun overwritten = run(batch_arguments(input, output) + " --overwrite");
    EXPECT_EQ(overwritten.status, 0) << overwritten.err;
    EXPECT_EQ(data::load_result_records(output).size(), 2u);
    EXPECT_EQ(standin_->searches("payment", ids[0]), 2);
}

// A result that is there but cannot be read is neither resumed from the first person nor
// written over: the command stops before any lookup and names the file.
TEST_F(QueryCommand, AnUnreadableResultIsKept) {
    const std::string input = person_sheet({"110101199001010011"});
    const std::string output = (folder_.path() / "result.xlsx").string();
    const std::string damaged = "PK\x03\x04 cut short";
    std::ofstream(output, std::ios::binary) << damaged;
    for (const char* option : {" --resume", ""}) {
        const ProgramRun run_result = run(batch_arguments(input, output) + option);
        EXPECT_EQ(run_result.status, 2) << option << run_result.err;
        EXPECT_NE(run_result.err.find("无法读取工作簿 " + output), std::string::npos)
            << run_result.err;
    }
    EXPECT_EQ(read_file(output), damaged);
    EXPECT_EQ(standin_->searches("payment", "110101199001010011"), 0);
}

// An output that cannot be written is found out before the first lookup.
TEST_F(QueryCommand, AnUnwritableOutputFailsBeforeAnyLookup) {
    const std::string input = person_sheet({"110101199001010011"});
    std::ofstream(folder_.path() / "plain-file") << "not a folder";
    const std::string under_a_file = (folder_.path() / "plain-file" / "result.xlsx").string();
    const std::string a_folder = folder_.path().string();
    for (const std::string& arguments :
         {batch_arguments(input, under_a_file), batch_arguments(input, a_folder),
          batch_arguments(input, a_folder) + " --overwrite"}) {
        const ProgramRun failed = run(arguments);
        EXPECT_EQ(failed.status, 1) << failed.err;
        EXPECT_NE(failed.err.find("无法写入结果文件: "), std::string::npos) << failed.err;
        EXPECT_EQ(failed.err.find("--overwrite"), std::string::npos) << failed.err;
    }
    EXPECT_EQ(standin_->searches("payment", "110101199001010011"), 0);
}

TEST_F(QueryCommand, BadInputExitsWithTwoAndSaysWhy) {
    const std::string missing = (folder_.path() / "没有这个文件.xlsx").string();
    const ProgramRun no_file =
        run("--input '" + missing + "' --output '" + (folder_.path() / "r.xlsx").string() + "'");
    EXPECT_EQ(no_file.status, 2);
    EXPECT_NE(no_file.err.find("未找到输入文件: " + missing), std::string::npos) << no_file.err;

    const ProgramRun bad_port = run("--port abc");
    EXPECT_EQ(bad_port.status, 2);
    EXPECT_NE(bad_port.err.find("--port"), std::string::npos) << bad_port.err;

    const ProgramRun bad_origin = run("--portal-origin 'https://host/path?x=1'");
    EXPECT_EQ(bad_origin.status, 2);
}

// The environment variable replaces the build's origin; --portal-origin beats it, and a
// malformed value stops the program before any browser is touched.
TEST_F(QueryCommand, PortalOriginVariableReplacesTheBuildsOrigin) {
    const std::string id = "110101199001010011";
    const std::string input = person_sheet({id});
    const std::string output = (folder_.path() / "result.xlsx").string();
    const std::string standin_origin = "TESSEL_PORTAL_ORIGIN='" + standin_->origin() + "'";
    const std::string bad_origin = "TESSEL_PORTAL_ORIGIN='https://host/path?x=1'";

    const ProgramRun by_variable = run(job_arguments(input, output), standin_origin);
    EXPECT_EQ(by_variable.status, 0) << by_variable.err;
    EXPECT_EQ(standin_->searches("payment", id), 1);

    // Each run writes a result of its own: an output holding results needs --resume.
    const std::string second_output = (folder_.path() / "result-by-option.xlsx").string();
    const ProgramRun by_option = run(batch_arguments(input, second_output), bad_origin);
    EXPECT_EQ(by_option.status, 0) << by_option.err;
    EXPECT_EQ(standin_->searches("payment", id), 2);

    const std::string third_output = (folder_.path() / "result-malformed.xlsx").string();
    const ProgramRun malformed = run(job_arguments(input, third_output), bad_origin);
    EXPECT_EQ(malformed.status, 2);
    EXPECT_NE(malformed.err.find("环境变量 TESSEL_PORTAL_ORIGIN"), std::string::npos)
        << malformed.err;
    EXPECT_EQ(standin_->searches("payment", id), 2);
}

// A headless job quits the browser that it started itself (no one could see or close it), and
// leaves running one that was on the port before.
TEST_F(QueryCommand, HeadlessJobQuitsOnlyABrowserItStarted) {
    const std::string input = person_sheet({"110101199001010011"});
    const std::string output = (folder_.path() / "result.xlsx").string();
    const int port = crawler::testing::free_port();
    const ProgramRun own =
        run("--headless --port " + std::to_string(port) + " --portal-origin " + standin_->origin() +
            " --input '" + input + "' --output '" + output + "'");
    EXPECT_EQ(own.status, 0) << own.err;
    const bool left_running = crawler::browser_listening(port);
    crawler::quit_browser_at(port);
    EXPECT_FALSE(left_running);

    const std::string second_output = (folder_.path() / "result-attached.xlsx").string();
    const ProgramRun attached = run(batch_arguments(input, second_output));
    EXPECT_EQ(attached.status, 0) << attached.err;
    EXPECT_TRUE(crawler::browser_listening(browser_->port()));
}

// A job in three tabs killed halfway: the partial result it left is exactly resumable, so
// --resume searches again at most the persons that were under way at the kill and writes
// every person once, in sheet order.
TEST_F(QueryCommand, AThreeTabJobKilledHalfwayIsResumed) {
    std::vector<std::string> ids;
    for (int index = 10; index < 22; ++index) {
        ids.push_back("1101011990010100" + std::to_string(index));
    }
    const std::string input = slow_person_sheet(ids, 300);
    const std::string output = (folder_.path() / "result.xlsx").string();
    const auto pid_file = folder_.path() / "pid.txt";
    const std::string start = "HOME='" + folder_.path().string() + "' '" + TESSEL_QUERY_PROGRAM +
                              "' " + batch_arguments(input, output) +
                              " --tabs 3 </dev/null >/dev/null 2>&1 & echo $! >'" +
                              pid_file.string() + "'";
    ASSERT_EQ(std::system(start.c_str()), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (data::load_result_records(output).size() < 4) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no partial result";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(std::system(("kill -9 $(cat '" + pid_file.string() + "')").c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto partial = data::read_result_records(output);
    ASSERT_LT(partial.size(), ids.size());

    resume_three_tab_job(input, output, ids, partial);
}

// The line that sums a completed job up, and the second pass over its failed persons: the
// portal's busy message and a failure it gave no reason for.
TEST_F(QueryCommand, SummaryAndSecondPassOverTheFailedPersons) {
    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022",
                                          "110101199001010033", "110101199001010044"};
    const std::string busy =
        R"({"responses": {"queryPsnBaseInfoByCertno": {"code": -1, "message": "服务繁忙，请稍后重试"}}})";
    const std::string no_reason =
        R"({"responses": {"queryPsnBaseInfoByCertno": {"body": "{\"code\": -1}"}}})";
    standin_->control("scenarios", "{\"" + ids[0] + R"(": {"kind": "resident"}, ")" + ids[1] +
                                       "\": " + busy + ", \"" + ids[2] +
                                       R"(": {"kind": "employee"}, ")" + ids[3] +
                                       "\": " + no_reason + "}");
    const std::string input = person_sheet(ids);
    const std::string output = (folder_.path() / "result.xlsx").string();
    const ProgramRun first = run(batch_arguments(input, output));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("共查询 4 人：居民 1 人（已缴 2026 年 1 人，未缴 0 人），职工 1 "
                             "人，未查到 0 人，查询失败 2 人\n"),
              std::string::npos)
        << first.err;

    standin_->control("scenarios", "{\"" + ids[1] + R"(": {"kind": "resident"}, ")" + ids[3] +
                                       R"(": {"kind": "unknown", "message": "查无此人"}})");
    const auto before = data::read_result_records(output);
    const ProgramRun retried = run(batch_arguments(input, output) + " --retry-failed --tabs 2");
    ASSERT_EQ(retried.status, 0) << retried.err;
    EXPECT_NE(retried.err.find("共查询 4 人：居民 2 人（已缴 2026 年 2 人，未缴 0 人），职工 1 "
                               "人，未查到 1 人，查询失败 0 人"),
              std::string::npos)
        << retried.err;
    const auto after = data::read_result_records(output);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(field_of(after[3], field::remark), "查无此人");
    EXPECT_EQ(standin_->searches("payment", ids[0]), 1);
    EXPECT_EQ(standin_->searches("payment", ids[1]), 2);

    // Nothing failed any more: the pass says so and leaves the result alone.
    const std::string done = read_file(output);
    const ProgramRun nothing = run(batch_arguments(input, output) + " --retry-failed");
    EXPECT_EQ(nothing.status, 0) << nothing.err;
    EXPECT_NE(nothing.err.find("没有查询失败的人员"), std::string::npos) << nothing.err;
    EXPECT_EQ(read_file(output), done);

    const ProgramRun no_result = run(batch_arguments(input, output + ".none") + " --retry-failed");
    EXPECT_EQ(no_result.status, 2) << no_result.err;
    EXPECT_NE(no_result.err.find("不存在"), std::string::npos) << no_result.err;
}

// A second pass cut short by a page fault after its first write keeps every row, and is
// continued by --resume as well as by --retry-failed, with exactly the persons still failed.
TEST_F(QueryCommand, ASecondPassCutShortIsContinuedEitherWay) {
    for (const char* continuation : {" --resume", " --retry-failed"}) {
        SCOPED_TRACE(continuation);
        standin_->control("reset", "{}");
        const std::vector<std::string> ids = {"110101199001010011", "110101199001010022",
                                              "110101199001010033", "110101199001010044",
                                              "110101199001010055"};
        const std::string busy =
            R"({"responses": {"queryPsnBaseInfoByCertno": {"code": -1, "message": "服务繁忙，请稍后重试"}}})";
        const std::string resident = R"({"kind": "resident"})";
        const auto scenarios = [&](const std::string& failing) {
            return "{\"" + ids[0] + R"(": {"kind": "employee"}, ")" + ids[1] + "\": " + failing +
                   ", \"" + ids[2] + "\": " + failing + ", \"" + ids[3] +
                   R"(": {"kind": "employee"}, ")" + ids[4] + "\": " + failing + "}";
        };
        standin_->control("scenarios", scenarios(busy));
        const std::string input = person_sheet(ids);
        const std::string output = (folder_.path() / "result.xlsx").string();
        std::filesystem::remove(output);
        ASSERT_EQ(run(batch_arguments(input, output)).status, 0);
        ASSERT_EQ(data::read_result_records(output).size(), 5u);

        standin_->control("scenarios", scenarios(resident));
        standin_->control("login",
                          R"({"required": true, "loggedIn": true, "expireAfterSearches": 1})");
        const ProgramRun cut =
            run(batch_arguments(input, output) + " --retry-failed --login-wait 0");
        ASSERT_EQ(cut.status, 3) << cut.err;
        const auto kept = data::read_result_records(output);
        ASSERT_EQ(kept.size(), 5u) << "the pass lost the rows it had not reached";
        std::vector<std::string> remarks;
        for (const auto& record : kept) {
            remarks.push_back(field_of(record, field::remark));
        }
        EXPECT_EQ(remarks, (std::vector<std::string>{"", "", "服务繁忙，请稍后重试", "",
                                                     "服务繁忙，请稍后重试"}));

        standin_->control("login", R"({"loggedIn": true})");
        const ProgramRun continued = run(batch_arguments(input, output) + continuation);
        ASSERT_EQ(continued.status, 0) << continued.err;
        EXPECT_NE(continued.err.find("查询失败 0 人"), std::string::npos) << continued.err;
        EXPECT_EQ(written_ids(output), ids);
        EXPECT_EQ(services::count_failed(data::read_result_records(output)), 0u);
        EXPECT_EQ(searches_of({ids[0], ids[1], ids[3], ids[4]}), (std::vector<int>{1, 2, 1, 2}));
    }
}

// A result of another person workbook is neither continued nor passed over again: nothing of
// it belongs to this sheet, and the first write would replace it. --overwrite does.
TEST_F(QueryCommand, AResultOfAnotherSheetIsNotTakenOver) {
    const std::string other_output = (folder_.path() / "other-result.xlsx").string();
    data::save_person_info(
        other_output, {{{field::id_number, "110101199001010099"}, {field::remark, "发生异常"}}});
    const std::string earlier = read_file(other_output);
    const std::string input = person_sheet({"110101199001010011"});
    for (const char* option : {" --resume", " --retry-failed"}) {
        const ProgramRun refused = run(batch_arguments(input, other_output) + option);
        EXPECT_EQ(refused.status, 2) << option << refused.err;
        for (const std::string& expected : {other_output, input, std::string("--overwrite")}) {
            EXPECT_NE(refused.err.find(expected), std::string::npos) << expected << refused.err;
        }
    }
    EXPECT_EQ(read_file(other_output), earlier);
    EXPECT_EQ(standin_->searches("payment", "110101199001010011"), 0);

    const ProgramRun overwritten = run(batch_arguments(input, other_output) + " --overwrite");
    EXPECT_EQ(overwritten.status, 0) << overwritten.err;
    EXPECT_EQ(data::read_result_records(other_output).size(), 1u);
}

// Ctrl-C to the job; gives its exit status once it has ended. How long the end took after the
// Ctrl-C is printed as "[stop latency]" and, as a stop that works, bounded generously (the
// speed goal is measured in bench/).
int exit_after_ctrl_c(const testing::BackgroundRun& job, const std::string& wait) {
    const auto stopped = std::chrono::steady_clock::now();
    job.interrupt();
    const int status = job.status();
    const double latency =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    std::cout << "[stop latency] tessel-query " << wait << " " << static_cast<int>(latency * 1000)
              << " ms" << std::endl;
    EXPECT_LT(latency, 3.0) << wait;
    return status;
}

constexpr const char* FAULT_ON_FIRST_ANSWER =
    R"({"responses": {"queryPsnBaseInfoByCertno": {"status": 500}}})";

// With --auto-resume a job goes through page faults by itself: after each it rests 10 s, says
// so and continues with what it has written, until it completes.
TEST_F(QueryCommand, AutoResumeGoesThroughPageFaultsToTheEnd) {
    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022",
                                          "110101199001010033", "110101199001010044"};
    const std::string input = person_sheet(ids);
    const std::string output = (folder_.path() / "result.xlsx").string();
    standin_->control("scenarios", "{\"" + ids[1] + "\": " + FAULT_ON_FIRST_ANSWER + "}");
    const testing::BackgroundRun job(TESSEL_QUERY_PROGRAM, folder_.path(),
                                     batch_arguments(input, output) + " --auto-resume");

    ASSERT_TRUE(job.wait_for("（10 秒后自动继续）")) << job.err();
    standin_->control("scenarios", "{\"" + ids[1] + R"(": {"kind": "resident"}, ")" + ids[3] +
                                       "\": " + FAULT_ON_FIRST_ANSWER + "}");
    ASSERT_TRUE(job.wait_for("（10 秒后自动继续）", 2)) << job.err();
    standin_->control("scenarios", "{\"" + ids[3] + R"(": {"kind": "employee"}})");
    ASSERT_EQ(job.status(), 0) << job.err();

    for (const char* expected :
         {"自动继续查询（第 1 次）", "自动继续查询（第 2 次）", "查询完成，结果已写入"}) {
        EXPECT_NE(job.err().find(expected), std::string::npos) << expected << job.err();
    }
    EXPECT_EQ(written_ids(output), ids);
    EXPECT_EQ(searches_of(ids), (std::vector<int>{1, 2, 1, 2}));
}

// Ctrl-C during the rest after a page fault ends the job there, resumable as any stop.
TEST_F(QueryCommand, CtrlCDuringTheAutoResumeRestStopsTheJob) {
    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022"};
    const std::string input = person_sheet(ids);
    const std::string output = (folder_.path() / "result.xlsx").string();
    standin_->control("scenarios", "{\"" + ids[1] + "\": " + FAULT_ON_FIRST_ANSWER + "}");
    const testing::BackgroundRun job(TESSEL_QUERY_PROGRAM, folder_.path(),
                                     batch_arguments(input, output) + " --auto-resume");

    ASSERT_TRUE(job.wait_for("（10 秒后自动继续）")) << job.err();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(exit_after_ctrl_c(job, "during_the_rest_before_the_automatic_start"), 4) << job.err();
    EXPECT_NE(job.err().find("用户终止查询（可用 --resume 继续）"), std::string::npos) << job.err();
    EXPECT_EQ(job.err().find("自动继续查询"), std::string::npos) << job.err();
    EXPECT_EQ(data::read_result_records(output).size(), 1u);
    EXPECT_EQ(standin_->searches("payment", ids[1]), 1);
}

// Whether the stand-in holds the payment search's first call for the ID number unanswered.
bool holds_first_call(const testing::PortalStandIn& standin, const std::string& id_number) {
    for (const auto& call : nlohmann::json::parse(standin.query("requests"))) {
        if (call.value("api", "") == "queryPsnBaseInfoByCertno" &&
            call.value("certno", "") == id_number && call["status"].is_null()) {
            return true;
        }
    }
    return false;
}

// Where Ctrl-C finds the job: in a lookup whose answer has not come (the second person's), or
// in the wait for the login that ran out after two searches.
struct CtrlCCase {
    const char* name;
    bool login_runs_out;
    // The persons done by then.
    std::size_t done;
};

void PrintTo(const CtrlCCase& c, std::ostream* os) {
    *os << c.name;
}

class CtrlCInAWait : public QueryCommand, public ::testing::WithParamInterface<CtrlCCase> {};

// Ctrl-C ends the job at once with exit 4: the person under way has no row, the persons done are
// in the result, and --resume looks up the others, each once.
TEST_P(CtrlCInAWait, EndsTheJobAtOnceAndResumeGoesOn) {
    const CtrlCCase& c = GetParam();
    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022",
                                          "110101199001010033", "110101199001010044"};
    const std::string input = person_sheet(ids);
    const std::string output = (folder_.path() / "result.xlsx").string();
    const std::string answered = R"({"kind": "resident"})";
    if (c.login_runs_out) {
        standin_->control("login",
                          R"({"required": true, "loggedIn": true, "expireAfterSearches": 2})");
    } else {
        standin_->control(
            "scenarios",
            "{\"" + ids[1] +
                R"(": {"responses": {"queryPsnBaseInfoByCertno": {"noResponse": true}}}})");
    }
    const testing::BackgroundRun job(TESSEL_QUERY_PROGRAM, folder_.path(),
                                     batch_arguments(input, output));
    if (c.login_runs_out) {
        ASSERT_TRUE(job.wait_for("请先前往浏览器登录平台")) << job.err();
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!holds_first_call(*standin_, ids[1])) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the search was not held";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(exit_after_ctrl_c(job, c.name), 4) << job.err();
    EXPECT_NE(job.err().find("tessel-query: 用户终止查询（可用 --resume 继续）"), std::string::npos)
        << job.err();
    const std::vector<std::string> done(ids.begin(), ids.begin() + c.done);
    EXPECT_EQ(written_ids(output), done);

    standin_->control("login", R"({"loggedIn": true})");
    standin_->control("scenarios", "{\"" + ids[1] + "\": " + answered + "}");
    const ProgramRun resumed = run(batch_arguments(input, output) + " --resume");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(written_ids(output), ids);
    // The held search of the second person was counted when it came in.
    EXPECT_EQ(searches_of(ids), (std::vector<int>{1, c.login_runs_out ? 1 : 2, 1, 1}));
}

INSTANTIATE_TEST_SUITE_P(Waits, CtrlCInAWait,
                         ::testing::Values(CtrlCCase{"in_a_lookup_waiting_for_the_answer", false,
                                                     1},
                                           CtrlCCase{"in_the_login_wait", true, 2}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// The login runs out in the middle of the job: tessel-query says when its wait for the login
// begins and when it ends, and once the person has logged in, the job completes by itself with
// every person searched once.
TEST_F(QueryCommand, TheLoginWaitSaysWhenItBeginsAndEnds) {
    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022",
                                          "110101199001010033", "110101199001010044"};
    const std::string input = person_sheet(ids);
    const std::string output = (folder_.path() / "result.xlsx").string();
    standin_->control("login", R"({"required": true, "loggedIn": true, "expireAfterSearches": 2})");
    const testing::BackgroundRun job(TESSEL_QUERY_PROGRAM, folder_.path(),
                                     batch_arguments(input, output) + " --login-wait 5");
    ASSERT_TRUE(job.wait_for("请先前往浏览器登录平台")) << job.err();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    standin_->control("login", R"({"loggedIn": true})");
    ASSERT_EQ(job.status(), 0) << job.err();

    std::vector<std::string> lines;
    std::istringstream err(job.err());
    for (std::string line; std::getline(err, line);) {
        lines.push_back(line);
    }
    const auto begins = std::find(lines.begin(), lines.end(), "请先前往浏览器登录平台");
    ASSERT_NE(begins, lines.end()) << job.err();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "请先前往浏览器登录平台"), 1) << job.err();
    ASSERT_NE(begins + 1, lines.end()) << job.err();
    EXPECT_EQ(*(begins + 1), "正在查询，请稍候...") << job.err();
    EXPECT_EQ(written_ids(output), ids);
    EXPECT_EQ(searches_of(ids), (std::vector<int>{1, 1, 1, 1}));
}

// A one-tab job killed while the portal holds a person's answer: the partial result it left is
// whole and holds the persons before in sheet order, at least all but the one finished last, as
// each person is on disk before the next person's answer is taken; --resume completes the job,
// searching again only the person under way and at most that last one.
TEST_F(QueryCommand, AOneTabJobKilledInASearchKeepsThePersonsBefore) {
    std::vector<std::string> ids;
    for (int index = 10; index < 18; ++index) {
        ids.push_back("1101011990010100" + std::to_string(index));
    }
    constexpr std::size_t kHeld = 5;
    const std::string input = person_sheet(ids);
    const std::string output = (folder_.path() / "result.xlsx").string();
    standin_->control(
        "scenarios",
        "{\"" + ids[kHeld] +
            R"(": {"responses": {"queryPsnBaseInfoByCertno": {"noResponse": true}}}})");
    const testing::BackgroundRun job(TESSEL_QUERY_PROGRAM, folder_.path(),
                                     batch_arguments(input, output));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!holds_first_call(*standin_, ids[kHeld])) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the search was not held";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    job.kill();

    std::vector<std::string> partial;
    ASSERT_NO_THROW(partial = written_ids(output));
    ASSERT_GE(partial.size(), kHeld - 1);
    ASSERT_LE(partial.size(), kHeld);
    EXPECT_EQ(partial, std::vector<std::string>(ids.begin(), ids.begin() + partial.size()));

    standin_->control("scenarios", "{\"" + ids[kHeld] + R"(": {"kind": "resident"}})");
    const ProgramRun resumed = run(batch_arguments(input, output) + " --resume");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(written_ids(output), ids);
    std::vector<int> expected(ids.size(), 1);
    expected[kHeld] = 2;
    if (partial.size() < kHeld) {
        expected[kHeld - 1] = 2;
    }
    EXPECT_EQ(searches_of(ids), expected);
}

// A job in three tabs killed while one tab opens afresh after a page fault: the other tabs went on
// and wrote their persons, and --resume finishes the job with every person once, in sheet order,
// searching again at most the persons under way at the kill.
TEST_F(QueryCommand, AJobKilledWhileATabRecoversIsResumed) {
    std::vector<std::string> ids;
    for (int index = 10; index < 30; ++index) {
        ids.push_back("1101011990010100" + std::to_string(index));
    }
    const std::string input = slow_person_sheet(ids, 300);
    const std::string output = (folder_.path() / "result.xlsx").string();
    const std::string faulting = ids[1];
    standin_->control("scenarios", "{\"" + faulting +
                                       R"(": {"responses": {"queryPsnBaseInfoByCertno": )" +
                                       R"({"status": 500, "noResponse": true}}}})");
    const testing::BackgroundRun job(TESSEL_QUERY_PROGRAM, folder_.path(),
                                     batch_arguments(input, output) + " --tabs 3");
    const auto log = folder_.path() / ".tessel_analyzer" / "tessel-query.log";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!holds_first_call(*standin_, faulting)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the search was not held";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // From now on the person answers; the held search gets its HTTP 500.
    standin_->control("scenarios", "{\"" + faulting + R"(": {"kind": "resident"}})");
    standin_->control("answer",
                      R"({"api": "queryPsnBaseInfoByCertno", "certno": ")" + faulting + "\"}");
    while (read_file(log).find("交回重查") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << read_file(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    job.kill();
    ASSERT_EQ(read_file(log).find("页面已重新打开"), std::string::npos)
        << "the kill came after the tab had opened afresh";
    const auto partial = data::read_result_records(output);
    ASSERT_LT(partial.size(), ids.size());

    resume_three_tab_job(input, output, ids, partial, faulting);
}

}  // namespace
}  // namespace tessel::services
