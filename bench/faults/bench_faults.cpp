// Persons per minute of whole tessel-query jobs with --auto-resume on a portal stand-in that
// answers a set share of searches with a page fault or its busy message, and with a browser
// whose tabs' pages crash or whose processes are killed, with 1 and 4 lookup tabs: restarts,
// tab recoveries and the tab count of the busy back-off over time; when asked, jobs whose login
// ends and comes back, with a person the portal always fails on, or frozen for a while, and the
// time a stop (Ctrl-C) takes at each of the program's waits (see README.md). Not a test: run by
// hand.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser_at_port.hpp"
#include "browser_faults.hpp"
#include "fault_settings.hpp"
#include "id_numbers.hpp"
#include "job_events.hpp"
#include "job_log.hpp"
#include "program_run.hpp"
#include "resident_sheet.hpp"
#include "stop_latency.hpp"
#include "support/test_browser.hpp"
#include "tab_lines.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/login_wait.hpp"
#include "tessel_analyzer/services/person_faults.hpp"

namespace {

using tessel::bench::ExpectedRemarks;
using tessel::bench::JobLog;
using tessel::bench::Moment;
using tessel::bench::Setting;
using tessel::bench::setting_text;
using tessel::bench::TabCountSummary;
using tessel::services::testing::PortalStandIn;

// The person the portal always fails on, in a job with one: the fourth of the sheet.
constexpr std::size_t FAILING_PERSON = 3;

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

int sum_of_counts(const nlohmann::json& counts) {
    int sum = 0;
    for (const auto& [id, count] : counts.items()) {
        sum += count.get<int>();
    }
    return sum;
}

// The persons whose last search on the payment page the stand-in answered busy.
std::set<std::string> last_answered_busy(const PortalStandIn& standin) {
    std::map<std::string, bool> busy_by_person;
    for (const auto& request : nlohmann::json::parse(standin.query("requests"))) {
        if (request.at("api") == "queryPsnBaseInfoByCertno") {
            busy_by_person[request.at("certno")] = request.value("fault", "") == "busy";
        }
    }
    std::set<std::string> busy;
    for (const auto& [id, was_busy] : busy_by_person) {
        if (was_busy) {
            busy.insert(id);
        }
    }
    return busy;
}

std::string last_lines(const std::vector<tessel::bench::TimedLine>& lines, std::size_t count) {
    std::string text;
    for (std::size_t index = lines.size() > count ? lines.size() - count : 0; index < lines.size();
         ++index) {
        text += "\n    " + lines[index].text;
    }
    return text;
}

// The program's lines that name the ID number, in the order they came.
std::string lines_about(const tessel::bench::ProgramRun& run, const std::string& id_number) {
    std::vector<tessel::bench::TimedLine> lines;
    for (const auto* stream : {&run.out, &run.err}) {
        for (const auto& line : *stream) {
            if (line.text.find(id_number) != std::string::npos) {
                lines.push_back(line);
            }
        }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.at < b.at; });
    return last_lines(lines, lines.size());
}

// How long a job may take before it is stopped: far beyond what any setting needs, so that a
// job that hangs ends the measurement of its setting instead of the whole run.
std::chrono::seconds job_time_limit(std::size_t persons, const Setting& setting) {
    return std::chrono::seconds(300 + 15 * persons + setting.login_back_seconds +
                                setting.freeze_seconds);
}

// The persons, `percent` of them, at whose first search the tab's page crashes; the same ones
// for the same seed.
std::set<std::string> crashed_persons(const std::vector<std::string>& ids, int percent,
                                      unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> draw(0, 99);
    std::set<std::string> crashed;
    for (const auto& id : ids) {
        if (draw(generator) < percent) {
            crashed.insert(id);
        }
    }
    return crashed;
}

// The login's end and return, the failing person or the freeze of a job, as its setting has
// them, carried out from the program run's watcher.
class OutsideEvents {
  public:
    OutsideEvents(const PortalStandIn& standin, const std::vector<std::string>& ids,
                  const Setting& setting, int port) {
        const int half = static_cast<int>(ids.size() / 2);
        if (setting.login_back_seconds > 0) {
            login_.emplace(standin, half, std::chrono::seconds(setting.login_back_seconds));
        }
        if (setting.failing_person) {
            tessel::bench::change_first_answer(standin, ids[FAILING_PERSON], {{"status", 500}});
        }
        if (setting.freeze_seconds > 0) {
            freeze_.emplace(standin, port, half, std::chrono::seconds(setting.freeze_seconds));
        }
    }

    tessel::bench::ProgramWatcher watcher() {
        return [this](pid_t program, const tessel::bench::ProgramRun&) {
            if (login_) {
                login_->look();
            }
            if (freeze_) {
                freeze_->look(program);
            }
        };
    }

    const std::optional<tessel::bench::LoginReturn>& login() const { return login_; }
    const std::optional<tessel::bench::JobFreeze>& freeze() const { return freeze_; }

  private:
    std::optional<tessel::bench::LoginReturn> login_;
    std::optional<tessel::bench::JobFreeze> freeze_;
};

std::optional<double> seconds_since(Moment start, const std::optional<Moment>& moment) {
    if (!moment) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(*moment - start).count();
}

// The program's status lines of the first login wait, the number of waits, and the calls the
// stand-in refused for the lost login.
void read_login_wait(const tessel::bench::ProgramRun& run, const PortalStandIn& standin,
                     EventFigures& figures) {
    for (const auto& line : run.err) {
        if (line.text == tessel::services::LOGIN_FIRST) {
            ++figures.login_waits;
            if (!figures.wait_line) {
                figures.wait_line = seconds_since(run.started, line.at);
            }
        } else if (line.text == tessel::services::QUERYING && figures.wait_line &&
                   !figures.querying_line) {
            figures.querying_line = seconds_since(run.started, line.at);
        }
    }
    for (const auto& request : nlohmann::json::parse(standin.query("requests"))) {
        figures.refused_calls += request.value("status", nlohmann::json()) == 401;
    }
}

// The first answer about a person (a result line of a lookup that went through) after the job
// was let go.
std::optional<double> first_answer_after(const tessel::bench::ProgramRun& run, Moment thawed) {
    for (const auto& line : run.out) {
        if (line.at > thawed &&
            tessel::bench::split_tag(line.text).text.starts_with(R"({"success":true)")) {
            return std::chrono::duration<double>(line.at - thawed).count();
        }
    }
    return std::nullopt;
}

// What the outside event did and what the job showed of it; a failure when the job did not
// meet it as it must: a lost login is waited for within the run, never with a restart.
std::string read_events(const OutsideEvents& events, const tessel::bench::ProgramRun& run,
                        const PortalStandIn& standin, JobFigures& figures) {
    EventFigures& event = figures.event;
    if (const auto& login = events.login()) {
        event.login_ended = seconds_since(run.started, login->ended_at());
        event.login_back = seconds_since(run.started, login->back_at());
        read_login_wait(run, standin, event);
        if (!event.login_back) {
            return "the login never ended, or was not made again";
        }
        if (figures.log.restarts > 0) {
            return "the lost login ended the run: " + std::to_string(figures.log.restarts) +
                   " automatic starts";
        }
    }
    if (const auto& freeze = events.freeze()) {
        event.frozen = seconds_since(run.started, freeze->frozen_at());
        event.thawed = seconds_since(run.started, freeze->thawed_at());
        if (!freeze->thawed_at()) {
            return "the job was never frozen and let go";
        }
        event.first_answer_after_thaw = first_answer_after(run, *freeze->thawed_at());
    }
    return "";
}

// Runs one job of the setting; with `lines_file`, its lines are kept there.
JobFigures run_job(const PortalStandIn& standin, const std::vector<std::string>& ids,
                   const Setting& setting, unsigned seed, const std::filesystem::path& lines_file) {
    standin.control("reset", "{}");
    tessel::bench::set_resident_scenarios(standin, ids, tessel::bench::ANSWER_DELAYS);
    const nlohmann::json faults = {{"faults",
                                    {{"pageFaultShare", setting.page_fault_percent / 100.0},
                                     {"busyShare", setting.busy_percent / 100.0},
                                     {"seed", seed}}}};
    standin.control("settings", faults.dump());

    const tessel::crawler::testing::TempFolder folder;
    const std::string input = tessel::bench::write_resident_sheet(folder.path(), ids);
    const std::string output = (folder.path() / "result.xlsx").string();
    const int port = tessel::crawler::testing::free_port();
    const tessel::bench::BrowserAtPort browser(port);
    tessel::bench::BrowserFaultPlan plan;
    plan.crashed_persons = crashed_persons(ids, setting.crash_percent, seed);
    if (setting.kill_browser) {
        plan.kill_after_searches = static_cast<int>(ids.size() / 2);
    }
    OutsideEvents events(standin, ids, setting, port);
    JobFigures figures;
    tessel::bench::ProgramRun run;
    {
        const tessel::bench::BrowserFaults browser_faults(standin, port, plan);
        run = tessel::bench::run_program(
            TESSEL_QUERY_PROGRAM,
            {"--headless", "--port", std::to_string(port), "--portal-origin", standin.origin(),
             "--input", input, "--output", output, "--tabs", std::to_string(setting.tabs),
             "--auto-resume"},
            {{"HOME", folder.path().string()}}, job_time_limit(ids.size(), setting),
            events.watcher());
        figures.crashes = browser_faults.crashes();
        figures.kills = browser_faults.kills();
    }
    if (!lines_file.empty()) {
        tessel::bench::write_job_lines(run, setting_text(setting), lines_file);
    }
    figures.setting = setting;
    figures.seconds = std::chrono::duration<double>(run.ended - run.started).count();
    figures.persons_per_minute = 60.0 * static_cast<double>(ids.size()) / figures.seconds;
    figures.log = tessel::bench::read_job_log(run, setting.tabs);
    figures.tab_summary = tessel::bench::summarize(figures.log.tab_counts, figures.seconds);

    const auto drawn = nlohmann::json::parse(standin.query("faults"));
    figures.faulted_searches = sum_of_counts(drawn.at("pageFault").at("payment"));
    figures.busy_searches = sum_of_counts(drawn.at("busy").at("payment"));
    const auto searches = nlohmann::json::parse(standin.query("counters")).at("payment");
    ExpectedRemarks remarks;
    if (setting.failing_person) {
        remarks.given_up.insert(ids[FAILING_PERSON]);
        figures.event.failing_searches = searches.value(ids[FAILING_PERSON], 0);
    }
    for (const auto& id : ids) {
        const int searched = searches.value(id, 0);
        // The person the portal always fails on is searched until it is given up on.
        const int faulted = remarks.given_up.contains(id)
                                ? tessel::services::PersonFaults::GIVE_UP_AT - 1
                                : drawn.at("pageFault").at("payment").value(id, 0) +
                                      (plan.crashed_persons.contains(id) ? 1 : 0);
        const int redone = std::max(0, searched - 1 - faulted);
        figures.searches_redone += redone;
        if (redone > 0) {
            figures.redone_detail += "\n  " + id + ": searched " + std::to_string(searched) +
                                     " times, faulted " + std::to_string(faulted) +
                                     lines_about(run, id);
        }
    }
    remarks.answered_busy = last_answered_busy(standin);
    figures.busy_rows = remarks.answered_busy.size();
    const std::string event_failure = read_events(events, run, standin, figures);
    if (run.timed_out) {
        figures.failure = "stopped after " +
                          std::to_string(job_time_limit(ids.size(), setting).count()) + " s" +
                          last_lines(run.err, 5);
    } else if (run.exit_status != 0) {
        figures.failure = "exit status " + std::to_string(run.exit_status) + last_lines(run.err, 5);
    } else if (!event_failure.empty()) {
        figures.failure = event_failure;
    } else {
        try {
            tessel::bench::check_resident_rows(output, ids, remarks);
            if (setting.failing_person) {
                figures.event.failing_remark =
                    tessel::field_of(tessel::data::load_result_records(output)[FAILING_PERSON],
                                     tessel::field::remark);
            }
        } catch (const std::exception& error) {
            figures.failure = error.what();
        }
    }
    return figures;
}

std::optional<double> rate_of(const std::vector<JobFigures>& jobs, const Setting& setting) {
    for (const auto& job : jobs) {
        if (job.setting == setting && job.failure.empty()) {
            return job.persons_per_minute;
        }
    }
    return std::nullopt;
}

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
        const auto fault_free = rate_of(jobs, {.tabs = s.tabs});
        Setting one = s;
        one.tabs = 1;
        const auto one_tab = rate_of(jobs, one);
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
    if (s.login_back_seconds > 0) {
        return "login back after " + std::to_string(s.login_back_seconds) + " s";
    }
    if (s.failing_person) {
        return "1 failing person";
    }
    return "frozen " + std::to_string(s.freeze_seconds) + " s";
}

std::string seconds_text(const std::optional<double>& seconds) {
    char text[24];
    if (!seconds) {
        return "-";
    }
    std::snprintf(text, sizeof text, "%.1f s", *seconds);
    return text;
}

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
    constexpr std::size_t SHOWN = 24;
    bool heading = false;
    for (const auto& job : jobs) {
        const auto& counts = job.log.tab_counts;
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
            std::printf(" %d@%.0f", counts[index].tabs, counts[index].seconds);
        }
        std::printf("%s (end %.0f s)\n", counts.size() > SHOWN ? " ..." : "", job.seconds);
    }
}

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

int main(int argc, char** argv) {
    try {
        const tessel::bench::Options options = tessel::bench::parse_options(argc, argv);
        const auto ids = tessel::bench::generated_id_numbers(options.persons);
        const PortalStandIn standin;
        const std::vector<Setting> settings = tessel::bench::settings_of(options);
        std::printf(
            "%zu persons per job, tessel-query --auto-resume, headless Chromium, default "
            "timings, each answer delayed %d to %d ms, seed %u\n",
            options.persons, tessel::bench::ANSWER_DELAYS.min_ms,
            tessel::bench::ANSWER_DELAYS.max_ms, options.seed);
        std::fflush(stdout);
        std::vector<JobFigures> jobs;
        for (const Setting& setting : settings) {
            const std::filesystem::path lines_file =
                options.lines_folder.empty()
                    ? std::filesystem::path()
                    : options.lines_folder / ("job" + std::to_string(jobs.size() + 1) + ".txt");
            jobs.push_back(run_job(standin, ids, setting, options.seed, lines_file));
            const JobFigures& job = jobs.back();
            std::fprintf(stderr,
                         "%s: %.1f persons per minute, %.0f s, %d restarts, %d page faults, %d "
                         "recovered%s\n",
                         setting_text(setting).c_str(), job.persons_per_minute, job.seconds,
                         job.log.restarts, job.log.page_faults, job.log.tab_recoveries,
                         job.failure.empty() ? "" : ", FAILED");
        }
        bool right = true;
        if (!jobs.empty()) {
            print_jobs(jobs);
            print_event_jobs(jobs);
            print_job_details(jobs);
            print_tab_timelines(jobs);
            print_goals(jobs);
            right = std::all_of(jobs.begin(), jobs.end(),
                                [](const auto& job) { return job.failure.empty(); });
        }
        if (options.stops > 0) {
            right = tessel::bench::print_stops(tessel::bench::measure_stops(
                        standin, options.stops, options.seed, options.lines_folder)) &&
                    right;
        }
        return right ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "bench_faults: " << error.what() << "\n";
        return 1;
    }
}
