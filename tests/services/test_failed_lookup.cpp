// Which rows count as failed lookups: those whose remark says the portal did not answer
// properly. They are what the summary counts as 查询失败 and what the second pass looks up
// again; a remark about what the portal did answer stays with 未查到. The remarks are the
// texts that result workbooks hold, written by the lookups or taken from the portal.
#include <gtest/gtest.h>

#include <limits>

#include "tessel_analyzer/services/failed_lookup.hpp"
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
    {"门户的回复无法读取（内容过大），未能查询，请人工核对", true},
    {"门户返回查询失败（返回码 -1），未说明原因", true},
    {"门户返回查询失败（返回码 缺失），未说明原因", true},
    {"未查询到缴费信息", false},
    {"查无此人", false},
    {"未查询到该人员的参保信息", false},
    {"身份证号有误", false},
    {"该人员已在外地参保", false},
    {"该证件号存在多条参保登记", false},
};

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

    const ResultSummary summary = summarize(records);
    EXPECT_EQ(summary.failed, failed);
    EXPECT_EQ(summary.not_found, records.size() - failed);
    EXPECT_EQ(count_failed(records), failed);
    // The pass looks the failed persons up again and keeps every other row as it is.
    EXPECT_EQ(resume_point(people, records, std::numeric_limits<long long>::max(), true).finished,
              answered);
}

}  // namespace
}  // namespace tessel::services
