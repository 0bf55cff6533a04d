// Persons per minute of whole tessel-query jobs with --auto-resume on a portal stand-in that
// answers a set share of searches with a page fault or its busy message, and with a browser
// whose tabs' pages crash or whose processes are killed, with 1 and 4 lookup tabs: restarts,
// tab recoveries and the tab count of the busy back-off over time (see README.md). Not a test:
// run by hand.
#include <algorithm>
#include <cstdio>
#include <cstring>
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
#include "id_numbers.hpp"
#include "job_log.hpp"
#include "program_run.hpp"
#include "resident_sheet.hpp"
#include "support/test_browser.hpp"
#include "timed_batch.hpp"

namespace {

using tessel::bench::JobLog;
using tessel::bench::TabCountSummary;
using tessel::services::testing::PortalStandIn;

constexpr tessel::bench::AnswerDelays ANSWER_DELAYS{.min_ms = 30, .max_ms = 300};
constexpr std::size_t MIN_PERSONS = 16;

const char* const USAGE =
    "usage: bench_faults [--persons N] [--tabs 1,4] [--page-faults 0,5,10] [--busy 0,5]\n"
    "                    [--steady-busy 30] [--crashes 5] [--kill-browser 1] [--seed 7]\n"
    "  --persons N        persons per job (default 200, at least 16)\n"
    "  --tabs LIST        lookup tab counts (default 1,4)\n"
    "  --page-faults LIST percent of searches answered with a page fault (default 0,5,10)\n"
    "  --busy LIST        percent of searches answered busy (default 0,5)\n"
    "  --steady-busy P    a further job per tab count above 1 with P percent busy answers and\n"
    "                     no page faults; 0 leaves it out (default 30)\n"
    "  --crashes P        a further job per tab count in which the page of the tab that\n"
    "                     searches P percent of the persons crashes; 0 leaves it out (default 5)\n"
    "  --kill-browser N   1: a further job per tab count in which all of the browser's\n"
    "                     processes are killed once, halfway; 0 leaves it out (default 1)\n"
    "  --seed N           seed of the stand-in's draws and of the crashed persons (default 7)";

struct Setting {
    int tabs = 1;
    int page_fault_percent = 0;
    int busy_percent = 0;
    // Persons at whose search the tab's page crashes, in percent.
    int crash_percent = 0;
    // The browser's processes are killed once, halfway through the job.
    bool kill_browser = false;

    auto operator<=>(const Setting&) const = default;
};

struct Options {
    std::size_t persons = 200;
    std::vector<int> tabs{1, 4};
    std::vector<int> page_fault_percents{0, 5, 10};
    std::vector<int> busy_percents{0, 5};
    int steady_busy_percent = 30;
    int crash_percent = 5;
    bool kill_browser = true;
    unsigned seed = 7;
};

std::vector<int> number_list(const std::string& text, int least, int most) {
    std::vector<int> numbers;
    std::stringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        const int number = std::stoi(item);
        if (number < least || number > most) {
            throw std::invalid_argument(item + " is not from " + std::to_string(least) + " to " +
                                        std::to_string(most));
        }
        numbers.push_back(number);
    }
    if (numbers.empty()) {
        throw std::invalid_argument("an empty list");
    }
    return numbers;
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string name = argv[index];
        if (index + 1 >= argc) {
            throw std::invalid_argument(name + " needs a value\n" + USAGE);
        }
        const std::string value = argv[++index];
        if (name == "--persons") {
            options.persons = std::stoul(value);
        } else if (name == "--tabs") {
            options.tabs = number_list(value, 1, 4);
        } else if (name == "--page-faults") {
            options.page_fault_percents = number_list(value, 0, 100);
        } else if (name == "--busy") {
            options.busy_percents = number_list(value, 0, 100);
        } else if (name == "--steady-busy") {
            options.steady_busy_percent = number_list(value, 0, 100).front();
        } else if (name == "--crashes") {
            options.crash_percent = number_list(value, 0, 100).front();
        } else if (name == "--kill-browser") {
            options.kill_browser = number_list(value, 0, 1).front() == 1;
        } else if (name == "--seed") {
            options.seed = static_cast<unsigned>(std::stoul(value));
        } else {
            throw std::invalid_argument("unknown argument " + name + "\n" + USAGE);
        }
    }
    if (options.persons < MIN_PERSONS) {
        throw std::invalid_argument(std::string("at least 16 persons\n") + USAGE);
    }
    return options;
}

// The matrix: every fault and busy share with every tab count, then the steadily busy jobs and
// the jobs whose browser fails.
std::vector<Setting> settings_of(const Options& options) {
    std::vector<Setting> settings;
    for (const int busy : options.busy_percents) {
        for (const int faults : options.page_fault_percents) {
            for (const int tabs : options.tabs) {
                settings.push_back({tabs, faults, busy});
            }
        }
    }
    if (options.steady_busy_percent > 0) {
        for (const int tabs : options.tabs) {
            if (tabs > 1) {
                settings.push_back({tabs, 0, options.steady_busy_percent});
            }
        }
    }
    for (const int tabs : options.tabs) {
        if (options.crash_percent > 0) {
            settings.push_back({.tabs = tabs, .crash_percent = options.crash_percent});
        }
        if (options.kill_browser) {
            settings.push_back({.tabs = tabs, .kill_browser = true});
        }
    }
    return settings;
}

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
std::chrono::seconds job_time_limit(std::size_t persons) {
    return std::chrono::seconds(300 + 15 * persons);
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

JobFigures run_job(const PortalStandIn& standin, const std::vector<std::string>& ids,
                   const Setting& setting, unsigned seed) {
    standin.control("reset", "{}");
    tessel::bench::set_resident_scenarios(standin, ids, ANSWER_DELAYS);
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
    JobFigures figures;
    tessel::bench::ProgramRun run;
    {
        const tessel::bench::BrowserFaults browser_faults(standin, port, plan);
        run = tessel::bench::run_program(
            TESSEL_QUERY_PROGRAM,
            {"--headless", "--port", std::to_string(port), "--portal-origin", standin.origin(),
             "--input", input, "--output", output, "--tabs", std::to_string(setting.tabs),
             "--auto-resume"},
            {{"HOME", folder.path().string()}}, job_time_limit(ids.size()));
        figures.crashes = browser_faults.crashes();
        figures.kills = browser_faults.kills();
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
    for (const auto& id : ids) {
        const int searched = searches.value(id, 0);
        const int faulted = drawn.at("pageFault").at("payment").value(id, 0) +
                            (plan.crashed_persons.contains(id) ? 1 : 0);
        const int redone = std::max(0, searched - 1 - faulted);
        figures.searches_redone += redone;
        if (redone > 0) {
            figures.redone_detail += "\n  " + id + ": searched " + std::to_string(searched) +
                                     " times, faulted " + std::to_string(faulted) +
                                     lines_about(run, id);
        }
    }
    const std::set<std::string> answered_busy = last_answered_busy(standin);
    figures.busy_rows = answered_busy.size();
    if (run.timed_out) {
        figures.failure = "stopped after " + std::to_string(job_time_limit(ids.size()).count()) +
                          " s" + last_lines(run.err, 5);
    } else if (run.exit_status != 0) {
        figures.failure = "exit status " + std::to_string(run.exit_status) + last_lines(run.err, 5);
    } else {
        try {
            tessel::bench::check_resident_rows(output, ids, answered_busy);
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

// The setting in words, for the lines about a job.
std::string setting_text(const Setting& s) {
    std::string text = std::to_string(s.tabs) + " tab(s), " + std::to_string(s.page_fault_percent) +
                       " % page faults, " + std::to_string(s.busy_percent) + " % busy";
    if (s.crash_percent > 0) {
        text += ", " + std::to_string(s.crash_percent) + " % of the persons' pages crashed";
    }
    if (s.kill_browser) {
        text += ", the browser killed halfway";
    }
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
    std::printf("%4s %5s %4s %10s %8s %6s %8s %7s %8s %6s %9s %15s %9s %18s %7s %6s %s\n", "tabs",
                "fault", "busy", "browser", "pers/min", "vs 0/0", "vs 1 tab", "job s", "restarts",
                "faults", "recovered", "faulted pf/busy", "busy rows", "tabs min/mean/last",
                "down/up", "redone", "result");
    for (const auto& job : jobs) {
        const Setting& s = job.setting;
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
        const Options options = parse_options(argc, argv);
        const auto ids = tessel::bench::generated_id_numbers(options.persons);
        const PortalStandIn standin;
        const std::vector<Setting> settings = settings_of(options);
        std::printf(
            "%zu persons per job, tessel-query --auto-resume, headless Chromium, default "
            "timings, each answer delayed %d to %d ms, seed %u\n",
            options.persons, ANSWER_DELAYS.min_ms, ANSWER_DELAYS.max_ms, options.seed);
        std::fflush(stdout);
        std::vector<JobFigures> jobs;
        for (const Setting& setting : settings) {
            jobs.push_back(run_job(standin, ids, setting, options.seed));
            const JobFigures& job = jobs.back();
            std::fprintf(stderr,
                         "%s: %.1f persons per minute, %.0f s, %d restarts, %d page faults, %d "
                         "recovered%s\n",
                         setting_text(setting).c_str(), job.persons_per_minute, job.seconds,
                         job.log.restarts, job.log.page_faults, job.log.tab_recoveries,
                         job.failure.empty() ? "" : ", FAILED");
        }
        print_jobs(jobs);
        print_tab_timelines(jobs);
        print_goals(jobs);
        for (const auto& job : jobs) {
            if (!job.failure.empty()) {
                return 1;
            }
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "bench_faults: " << error.what() << "\n";
        return 1;
    }
}
