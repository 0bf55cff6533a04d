#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "fault_settings.hpp"
#include "job_log.hpp"

namespace tessel::bench {

// What the job's outside event did and what the program showed of it, in seconds from the
// program's start.
struct EventFigures {
    // The login: when it ended (the stand-in's 401) and when the person made it again; the
    // program's status lines of the wait ("请先前往浏览器登录平台", then "正在查询，请稍候...");
    // the calls the stand-in refused with 401.
    std::optional<double> login_ended;
    std::optional<double> login_back;
    std::optional<double> wait_line;
    std::optional<double> querying_line;
    int login_waits = 0;
    int refused_calls = 0;
    // The failing person: how often it was searched, and its row's remark.
    int failing_searches = 0;
    std::string failing_remark;
    // The freeze: when the program and browser were stopped and let go, and the first result
    // line after that.
    std::optional<double> frozen;
    std::optional<double> thawed;
    std::optional<double> first_answer_after_thaw;
};

struct JobFigures {
    Setting setting;
    double seconds = 0;
    double persons_per_minute = 0;
    JobLog log;
    TabCountSummary tab_summary;
    // Searches the stand-in answered with a page fault or busy.
    int faulted_searches = 0;
    int busy_searches = 0;
    // Persons whose result row holds the busy answer: their last search was answered busy.
    std::size_t busy_rows = 0;
    // Searches beyond one per person and one more per page fault or crash that struck the
    // person (a killed browser's persons under way are searched again, at most one a tab).
    int searches_redone = 0;
    // Each person searched again without cause, with the program's lines about the person.
    std::string redone_detail;
    // Pages crashed and browsers killed as planned.
    int crashes = 0;
    int kills = 0;
    // What the outside event did, for the jobs with one.
    EventFigures event;
    // Empty when the job completed and its result was right.
    std::string failure;
};

}  // namespace tessel::bench
