/*
 * Prints the finished jobs as text tables and compares their rates. Jobs with an outside event are
 * kept out of the main table and get a table and detail lines of their own. Comparisons look up
 * another job in the same list by its setting, so a cell or goal is filled only when the matching
 * job was run and did not fail. Failures, repeated searches and tab timelines follow for the jobs
 * that have them. Nothing is stored between the sections; each walks the whole list again.
 */
#include "job_tables.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace tessel::bench {
namespace {

// Takes the first job with an equal setting that did not fail. A failed job's rate is never used
// as a base, so callers must expect no value.
std::optional<double> rate_of(const std::vector<JobFigures>& jobs, const Setting& setting) {
    for (const auto& job : jobs) {
        if (job.setting == setting && job.failure.empty()) {
            return job.persons_per_minute;
        }
    }
    return std::nullopt;
}

// A job at 30 persons a minute against a base of 40 gives "0.75"; without a base the cell is "-".
std::string ratio_text(double rate, std::optional<double> base) {
    char text[16];
    if (!base) {
        return "-";
    }
    std::snprintf(text, sizeof text, "%.2f", rate / *base);
    return text;
}

// What befell the job's browser: the crashes and kills made, or "-".
std::string browser_text(const JobFigures& job) {
    if (job.setting.crash_percent > 0) {
        return std::to_string(job.crashes) + " crashed";
    }
    if (job.setting.kill_browser) {
        return std::to_string(job.kills) + " killed";
    }
    return "-";
}

// Returns without a heading when every job has an outside event, which also holds for an empty
// list.
void print_jobs(const std::vector<JobFigures>& jobs) {
    if (std::all_of(jobs.begin(), jobs.end(),
                    [](const auto& job) { return job.setting.outside_event(); })) {
        return;
    }
    std::printf("%4s %5s %4s %10s %8s %6s %8s %7s %8s %6s %9s %15s %9s %18s %7s %6s %s\n", "tabs",
                "fault", "busy", "browser", "pers/min", "vs 0/0", "vs 1 tab", "job s", "restarts",
                "faults", "recovered", "faulted pf/busy", "busy rows", "tabs min/mean/last",
                "down/up", "redone", "result");
    for (const auto& job : jobs) {
        const Setting& s = job.setting;
        if (s.outside_event()) {
            continue;
        }
        // The base for "vs 0/0": the job with the same tabs and every other setting at its
        // default. A fault-free job finds itself and shows 1.00.
        const auto fault_free = rate_of(jobs, {.tabs = s.tabs});
        // The base for "vs 1 tab" keeps the job's fault settings and changes only the tabs, so the
        // ratio shows what more tabs bring under the same faults.
        Setting one = s;
        one.tabs = 1;
        const auto one_tab = rate_of(jobs, one);
        // Cells made of several numbers are put together first, so that the column width in the
        // row's format applies to the whole cell.
        char tab_counts[32];
        std::snprintf(tab_counts, sizeof tab_counts, "%d / %.2f / %d", job.tab_summary.least,
                      job.tab_summary.mean, job.tab_summary.last);
        char faulted[24];
        std::snprintf(faulted, sizeof faulted, "%d/%d", job.faulted_searches, job.busy_searches);
        char given[16];
        std::snprintf(given, sizeof given, "%d/%d", job.log.tabs_given_up, job.log.tabs_given_back);
        std::printf(
            "%4d %4d%% %3d%% %10s %8.1f %6s %8s %7.0f %8d %6d %9d %15s %9zu %18s %7s %6d %s\n",
            s.tabs, s.page_fault_percent, s.busy_percent, browser_text(job).c_str(),
            job.persons_per_minute, ratio_text(job.persons_per_minute, fault_free).c_str(),
            ratio_text(job.persons_per_minute, one_tab).c_str(), job.seconds, job.log.restarts,
            job.log.page_faults, job.log.tab_recoveries, faulted, job.busy_rows, tab_counts, given,
            job.searches_redone, job.failure.empty() ? "ok" : "FAILED");
    }
}

// The outside event of a job, in a few words.
std::string event_text(const Setting& s) {
    // The checks run in the same order here and in event_detail, so the short name and the detail
    // line speak of the same event. The freeze is what is left when neither of the others is set,
    // so this must be called only for jobs with an outside event.
    if (s.login_back_seconds > 0) {
        return "login back after " + std::to_string(s.login_back_seconds) + " s";
    }
    if (s.failing_person) {
        return "1 failing person";
    }
    return "frozen " + std::to_string(s.freeze_seconds) + " s";
}

// A moment that was never seen prints as "-", so a detail line stays readable when the event came
// only in part.
std::string seconds_text(const std::optional<double>& seconds) {
    char text[24];
    if (!seconds) {
        return "-";
    }
    std::snprintf(text, sizeof text, "%.1f s", *seconds);
    return text;
}

// Both moments are needed; from 12.0 to 15.5 gives "3.5 s", and a negative result means that the
// second came first.
std::string difference_text(const std::optional<double>& from, const std::optional<double>& to) {
    if (!from || !to) {
        return "-";
    }
    return seconds_text(*to - *from);
}

// What the program showed of the job's outside event, in a line.
std::string event_detail(const JobFigures& job) {
    const EventFigures& e = job.event;
    const Setting& s = job.setting;
    if (s.login_back_seconds > 0) {
        return "login ended at " + seconds_text(e.login_ended) + ", made again at " +
               seconds_text(e.login_back) + "; the program's wait from " +
               seconds_text(e.wait_line) + " to " + seconds_text(e.querying_line) + ": " +
               difference_text(e.wait_line, e.querying_line) + ", on " +
               difference_text(e.login_back, e.querying_line) + " after the login; " +
               std::to_string(e.login_waits) + " wait(s), " + std::to_string(e.refused_calls) +
               " calls refused with 401";
    }
    if (s.failing_person) {
        return "the failing person searched " + std::to_string(e.failing_searches) +
               " times, its row's remark: " + (e.failing_remark.empty() ? "-" : e.failing_remark);
    }
    return "frozen at " + seconds_text(e.frozen) + ", let go at " + seconds_text(e.thawed) +
           ", the first answer " + seconds_text(e.first_answer_after_thaw) + " after";
}

void print_event_jobs(const std::vector<JobFigures>& jobs) {
    if (std::none_of(jobs.begin(), jobs.end(),
                     [](const auto& job) { return job.setting.outside_event(); })) {
        return;
    }
    std::printf("\n%4s %22s %8s %7s %8s %6s %9s %6s %s\n", "tabs", "event", "pers/min", "job s",
                "restarts", "faults", "recovered", "redone", "result");
    for (const auto& job : jobs) {
        if (job.setting.outside_event()) {
            std::printf("%4d %22s %8.1f %7.0f %8d %6d %9d %6d %s\n", job.setting.tabs,
                        event_text(job.setting).c_str(), job.persons_per_minute, job.seconds,
                        job.log.restarts, job.log.page_faults, job.log.tab_recoveries,
                        job.searches_redone, job.failure.empty() ? "ok" : "FAILED");
        }
    }
    // A second pass, so that the long detail lines come below the finished table and do not break
    // its columns.
    for (const auto& job : jobs) {
        if (job.setting.outside_event()) {
            std::printf("  %d tab(s), %s: %s\n", job.setting.tabs, event_text(job.setting).c_str(),
                        event_detail(job).c_str());
        }
    }
}

// The failed jobs' last lines and the persons searched again without cause.
void print_job_details(const std::vector<JobFigures>& jobs) {
    for (const auto& job : jobs) {
        // The two checks are independent: a job can print its failure, its repeated searches or
        // both.
        if (!job.failure.empty()) {
            std::printf("\n%s: %s\n", setting_text(job.setting).c_str(), job.failure.c_str());
        }
        if (!job.redone_detail.empty()) {
            std::printf("\n%s, searched again:%s\n", setting_text(job.setting).c_str(),
                        job.redone_detail.c_str());
        }
    }
}

// The tab count over time of every job in which the back-off changed it.
void print_tab_timelines(const std::vector<JobFigures>& jobs) {
    // At most this many entries are printed for a job; a longer history ends in " ...".
    constexpr std::size_t SHOWN = 24;
    bool heading = false;
    for (const auto& job : jobs) {
        const auto& counts = job.log.tab_counts;
        // A continuation also adds an entry to the history, but without a change by the back-off
        // the job gets no timeline.
        if (job.log.tabs_given_up + job.log.tabs_given_back == 0) {
            continue;
        }
        if (!heading) {
            std::printf(
                "\nTab count over time (tabs from second; a continuation starts with all):\n");
            heading = true;
        }
        std::printf("%s:", setting_text(job.setting).c_str());
        for (std::size_t index = 0; index < counts.size() && index < SHOWN; ++index) {
            // An entry such as "2@30" says that 2 tabs were meant to be used from second 30.
            std::printf(" %d@%.0f", counts[index].tabs, counts[index].seconds);
        }
        std::printf("%s (end %.0f s)\n", counts.size() > SHOWN ? " ..." : "", job.seconds);
    }
}

// The goals need jobs with exactly these settings: tabs, then percent of page faults, then percent
// busy. With 80 persons a minute for 4 faulty tabs, 100 for 4 fault-free ones and 25 for one
// faulty tab, the lines say 80 % and 3.20 times. A line is left out when one of its two jobs is
// absent or failed.
void print_goals(const std::vector<JobFigures>& jobs) {
    const auto four_faulty = rate_of(jobs, {4, 10, 5});
    const auto four_clean = rate_of(jobs, {.tabs = 4});
    const auto one_faulty = rate_of(jobs, {1, 10, 5});
    if (four_faulty && four_clean) {
        std::printf(
            "\n4 tabs at 10 %% page faults and 5 %% busy keep %.0f %% of their fault-free "
            "rate (goal: at least 85 %%)\n",
            100.0 * *four_faulty / *four_clean);
    }
    if (four_faulty && one_faulty) {
        std::printf(
            "4 tabs are %.2f times one tab at 10 %% page faults and 5 %% busy (goal: at "
            "least 3)\n",
            *four_faulty / *one_faulty);
    }
}

}  // namespace

void print_job_tables(const std::vector<JobFigures>& jobs) {
    print_jobs(jobs);
    print_event_jobs(jobs);
    print_job_details(jobs);
    print_tab_timelines(jobs);
    print_goals(jobs);
}

}  // namespace tessel::bench
