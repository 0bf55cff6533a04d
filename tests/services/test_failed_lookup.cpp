// Which rows count as failed lookups: those whose remark says the portal did not answer
// properly. They are what the summary counts as 查询失败 and what the second pass looks up
// again; a remark about what the portal did answer stays with 未查到. The remarks are the
// texts that result workbooks hold, written by the lookups or taken from the portal.
#include <gtest/gtest.h>

#include <limits>

#include "tessel_analyzer/data/id_number.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"
#include "tessel_analyzer/services/query_outcome.hpp"
#include "tessel_analyzer/services/result_summary.hpp"
#include "tessel_analyzer/services/resume_point.hpp"

namespace tessel::services {
namespace {

struct RemarkCase {
    const char* remark;
    bool failed;
};

const RemarkCase kRemarks[] = {
    {"发生异常", true},
    {"发生异常，请重新查询或人工核对", true},
    {"页面加载异常", true},
    {"服务繁忙，请稍后重试", true},
    {"该人员参保信息正在核查中，请稍后再试", true},
    {"系统忙碌", true},
    {"门户的回复无法读取（内容过大），未能查询，请人工核对", true},
    {"门户返回查询失败（返回码 -1），未说明原因", true},
    {"门户返回查询失败（返回码 缺失），未说明原因", true},
    {"未查询到缴费信息", false},
    {"查无此人", false},
    {"未查询到该人员的参保信息", false},
    {"身份证号有误", false},
    {"该人员已在外地参保", false},
    {"该证件号存在多条参保登记", false},
    {data::ID_NUMBER_STORED_AS_NUMBER, false},
};

// Every phrasing of "try again later" the portal uses, alone and inside a longer answer: a
// failed lookup, and a busy answer for the tabs' back-off.
TEST(FailedLookup, EveryAskToTryAgainLaterIsAFailure) {
    for (const char* phrasing : {"稍后再试", "稍后重试", "繁忙", "忙碌"}) {
        for (const std::string& answer :
             {std::string(phrasing),
              "该人员参保信息正在核查中，请" + std::string(phrasing) + "。"}) {
            EXPECT_TRUE(asks_to_try_again_later(answer)) << answer;
            EXPECT_TRUE(is_failed_remark(answer)) << answer;
        }
    }
    for (const char* answer : {"查无此人", "请稍候", "再试一次", "未查询到缴费信息"}) {
        EXPECT_FALSE(asks_to_try_again_later(answer)) << answer;
    }
}

TEST(FailedLookup, TellsThePortalsFailuresFromItsAnswersAboutThePerson) {
    for (const RemarkCase& c : kRemarks) {
        EXPECT_EQ(is_failed_remark(c.remark), c.failed) << c.remark;
    }
}

// The summary and the second pass take the same rows as failed, in the result's order.
TEST(FailedLookup, SummaryAndSecondPassAgreeOnTheFailedRows) {
    std::vector<PersonRecord> people;
    std::vector<PersonRecord> records;
    std::vector<bool> answered;
    std::size_t failed = 0;
    for (const RemarkCase& c : kRemarks) {
        const std::string id_number = std::to_string(records.size());
        people.push_back({{field::id_number, id_number}});
        records.push_back({{field::id_number, id_number}, {field::remark, c.remark}});
        answered.push_back(!c.failed);
        failed += c.failed ? 1 : 0;
    }

    const ResultSummary summary = summarize(records, 0);
    EXPECT_EQ(summary.failed, failed);
    // The row of an ID number stored as a number is no lookup, neither failed nor not found.
    EXPECT_EQ(summary.id_stored_as_number, 1u);
    EXPECT_EQ(summary.not_found, records.size() - failed - 1);
    EXPECT_EQ(count_failed(records), failed);
    // The pass looks the failed persons up again and keeps every other row as it is.
    EXPECT_EQ(resume_point(people, records, std::numeric_limits<long long>::max(), true).finished,
              answered);
}

// The persons a job did not look up are told apart from those it did.
TEST(FailedLookup, SummaryLineCountsThePersonsNotLookedUp) {
    const std::vector<PersonRecord> records = {
        {{field::id_number, "1"}, {field::remark, "查无此人"}},
        {{field::id_number, "110105198209234000"},
         {field::remark, data::ID_NUMBER_STORED_AS_NUMBER}},
        {{field::id_number, "3"}, {field::remark, "服务繁忙，请稍后重试"}}};
    const std::string looked_up =
        "共查询 2 人：居民 0 人（已缴 2026 年 0 人，未缴 0 人），职工 0 人，未查到 1 人，查询失败 "
        "1 人";
    EXPECT_EQ(summary_text(summarize(records, 2)),
              looked_up + "；未查询 3 人：身份证号存为数字 1 人，缺少身份证号 2 人");
    EXPECT_EQ(summary_text(summarize({records[0], records[2]}, 2)),
              looked_up + "；未查询 2 人：缺少身份证号 2 人");
    EXPECT_EQ(summary_text(summarize(records, 0)),
              looked_up + "；未查询 1 人：身份证号存为数字 1 人");
    EXPECT_EQ(summary_text(summarize({records[0], records[2]}, 0)), looked_up);
    EXPECT_EQ(count_without_id_number({{{field::id_number, ""}}, {{field::id_number, "1"}}, {}}),
              2u);
}

// The remark of each outcome, made in one place, is the text its rows carry; the failed-row rule
// reads it back as the second pass needs: a failure of the portal's, a person given up on after
// page faults of any cause, are failed rows; what the portal did answer is not.
struct OutcomeRemarkCase {
    QueryOutcome outcome;
    const char* remark;
    bool failed;
};

TEST(FailedLookup, TheRemarkOfEachOutcomeReadsBackAsItsKind) {
    const std::vector<OutcomeRemarkCase> cases = {
        {QueryOutcome::answer({{field::full_name, "甲"}}), "", false},
        {QueryOutcome::not_found(NotFound::payment), "未查询到缴费信息", false},
        {QueryOutcome::not_found(NotFound::unit), "未找到参保单位信息", false},
        {QueryOutcome::not_found(NotFound::person_details), "发生异常，请重新查询或人工核对", true},
        {QueryOutcome::portal_failure("查无此人"), "查无此人", false},
        {QueryOutcome::portal_failure("身份证号有误"), "身份证号有误", false},
        {QueryOutcome::portal_failure("服务繁忙，请稍后重试"), "服务繁忙，请稍后重试", true},
        {QueryOutcome::page_fault(), "发生异常，请重新查询或人工核对", true},
        {QueryOutcome::page_fault(PageFault::not_loaded), "页面加载异常", true},
        {QueryOutcome::page_fault(PageFault::tab_crashed), "发生异常（页面已崩溃）", true},
        {QueryOutcome::page_fault(PageFault::tab_closed), "发生异常（页面已被关闭）", true},
        {QueryOutcome::page_fault(PageFault::browser_gone), "发生异常（与浏览器的连接已断开）",
         true},
    };
    for (const OutcomeRemarkCase& c : cases) {
        EXPECT_EQ(c.outcome.remark(), c.remark) << describe(c.outcome);
        EXPECT_EQ(is_failed_remark(c.outcome.remark()), c.failed) << describe(c.outcome);
    }
}

}  // namespace
}  // namespace tessel::services
