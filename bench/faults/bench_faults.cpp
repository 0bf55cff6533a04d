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
#include "job_figures.hpp"
#include "job_log.hpp"
#include "job_tables.hpp"
#include "program_run.hpp"
#include "resident_sheet.hpp"
#include "stop_latency.hpp"
#include "support/test_browser.hpp"
#include "tab_lines.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/login_wait.hpp"
#include "tessel_analyzer/services/person_faults.hpp"

namespace {

using tessel::bench::EventFigures;
using tessel::bench::ExpectedRemarks;
using tessel::bench::JobFigures;
using tessel::bench::Moment;
using tessel::bench::Setting;
using tessel::bench::setting_text;
using tessel::services::testing::PortalStandIn;

// The person the portal always fails on, in a job with one: the fourth of the sheet.
constexpr std::size_t FAILING_PERSON = 3;

// Adds up an object of counts keyed by ID number: 2 for one person and 1 for another give 3, and
// an empty object gives 0.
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
            // A request without a fault entry reads as an empty text, which counts as not busy.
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
    // The size is compared first because the subtraction is unsigned and would wrap for a short
    // list. Of 8 lines the last 5 start at index 3; of 3 lines all are taken.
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

}  // namespace

int main(int argc, char** argv) {
    try {
        const tessel::bench::Options options = tessel::bench::parse_options(argc, argv);
        const auto ids = tessel::bench::generated_id_numbers(options.persons);
        const PortalStandIn standin;
        const std::vector<Setting> settings = tessel::bench::settings_of(options);
        if (!settings.empty()) {
            std::printf(
                "%zu persons per job, tessel-query --auto-resume, headless Chromium, default "
                "timings, each answer delayed %d to %d ms, seed %u\n",
                options.persons, tessel::bench::ANSWER_DELAYS.min_ms,
                tessel::bench::ANSWER_DELAYS.max_ms, options.seed);
            std::fflush(stdout);
        }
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
            tessel::bench::print_job_tables(jobs);
            right = std::all_of(jobs.begin(), jobs.end(),
                                [](const auto& job) { return job.failure.empty(); });
        }
        if (options.stops > 0) {
            right = tessel::bench::print_stops(
                        tessel::bench::measure_stops(standin, options.stops, options.seed,
                                                     options.lines_folder, options.stop_waits)) &&
                    right;
        }
        return right ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "bench_faults: " << error.what() << "\n";
        return 1;
    }
}
