// What the batch counts as a busy portal: answers of kind portal_busy, whatever they say, and
// nothing of a batch that is ending. A lane whose busy answer comes in just after another lane
// found the browser gone (killed, crashed) must not report the portal busy: the status would
// blame the portal for the lost browser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessel_analyzer/services/batch_run.hpp"
#include "tessel_analyzer/services/resume_point.hpp"

namespace tessel::services {
namespace {

class BusyPortal : public ::testing::Test {
  protected:
    BusyPortal() {
        for (int position = 0; position < 8; ++position) {
            people_.push_back(
                {{field::id_number, "11010119900101" + std::to_string(4000 + position)}});
        }
    }

    BatchRun run(std::size_t lanes) {
        return BatchRun(options_, status_, people_, resume_point(people_, {}, 0), lanes, stop_);
    }

    bool reported_busy() const {
        for (const std::string& text : statuses_) {
            if (text.starts_with("门户繁忙")) {
                return true;
            }
        }
        return false;
    }

    BatchOptions options_;
    std::vector<std::string> statuses_;
    StatusLine status_{[this](const std::string& text) { statuses_.push_back(text); }};
    StopWatch stop_{nullptr};
    std::vector<PersonRecord> people_;
};

const QueryOutcome kBusy = QueryOutcome::portal_failure("服务繁忙，请稍后重试");

TEST_F(BusyPortal, TwoBusyAnswersInARowGiveATabUp) {
    BatchRun batch = run(4);
    EXPECT_FALSE(batch.should_retire(kBusy));
    EXPECT_TRUE(batch.should_retire(kBusy));
    EXPECT_EQ(statuses_, std::vector<std::string>{"门户繁忙，并行查询减为 3 个页面"});
}

// The kind decides, told once from the portal's phrasing: its other failures are no busy
// portal, nor is a person not found.
TEST_F(BusyPortal, OtherOutcomesAreNoBusyPortal) {
    BatchRun batch = run(4);
    for (const QueryOutcome& outcome :
         {QueryOutcome::portal_failure("查无此人"), QueryOutcome::not_found(NotFound::payment),
          QueryOutcome::portal_failure("身份证号有误"),
          QueryOutcome::portal_failure("门户的回复无法读取（内容过大），未能查询，请人工核对")}) {
        EXPECT_NE(outcome.kind(), LookupKind::portal_busy) << describe(outcome);
        EXPECT_FALSE(batch.should_retire(outcome)) << describe(outcome);
        EXPECT_FALSE(batch.should_retire(outcome)) << describe(outcome);
    }
    EXPECT_TRUE(statuses_.empty());
    for (const char* busy : {"系统繁忙，请稍后再试", "服务忙碌", "请稍后重试"}) {
        EXPECT_EQ(QueryOutcome::portal_failure(busy).kind(), LookupKind::portal_busy) << busy;
    }
}

TEST_F(BusyPortal, ABatchEndingForALostBrowserReportsNoBusyPortal) {
    BatchRun batch = run(4);
    EXPECT_FALSE(batch.should_retire(kBusy));
    // Another lane finds the browser gone; then this lane's second busy answer comes in.
    batch.halt_for_lost_browser();
    EXPECT_FALSE(batch.should_retire(kBusy));
    EXPECT_FALSE(reported_busy());
}

}  // namespace
}  // namespace tessel::services
