// Which rows count as failed lookups: those whose remark says the portal did not answer
// properly. They are what the summary counts as 查询失败 and what the second pass looks up
// again; a remark about what the portal did answer stays with 未查到. The remarks are the
// texts that result workbooks hold, written by the lookups or taken from the portal.
#include <gtest/gtest.h>

#include "tessel_analyzer/services/failed_lookup.hpp"
#include "tessel_analyzer/services/result_summary.hpp"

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
    std::vector<PersonRecord> records;
    std::vector<PersonRecord> answered;
    std::size_t failed = 0;
    for (const RemarkCase& c : kRemarks) {
        const PersonRecord record = {{field::id_number, std::to_string(records.size())},
                                     {field::remark, c.remark}};
        records.push_back(record);
        if (c.failed) {
            ++failed;
        } else {
            answered.push_back(record);
        }
    }

    const ResultSummary summary = summarize(records);
    EXPECT_EQ(summary.failed, failed);
    EXPECT_EQ(summary.not_found, records.size() - failed);
    EXPECT_EQ(count_failed(records), failed);
    EXPECT_EQ(without_failed(records), answered);
}

}  // namespace
}  // namespace tessel::services
