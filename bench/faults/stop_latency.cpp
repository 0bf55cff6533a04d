#include "stop_latency.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include <csignal>
#include <nlohmann/json.hpp>

#include "browser_at_port.hpp"
#include "browser_stops.hpp"
#include "fault_settings.hpp"
#include "id_numbers.hpp"
#include "independent_reader.hpp"
#include "job_browser.hpp"
#include "job_events.hpp"
#include "job_log.hpp"
#include "program_run.hpp"
#include "resident_sheet.hpp"
#include "statistics.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/cli/exit_codes.hpp"
#include "tessel_analyzer/services/batch_options.hpp"
#include "tessel_analyzer/services/login_wait.hpp"

using namespace std::chrono_literals;

namespace tessel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using services::testing::PortalStandIn;

// Must stay above WAIT_PERSON + 1 and SPARE_FAULT_PERSON, which are used as indexes into the list
// of persons.
constexpr std::size_t PERSONS = 16;
// The person at whose search the stop's wait comes: the fourth, after three rows.
constexpr std::size_t WAIT_PERSON = 3;
// With 4 tabs, the person whose search faults so that spare tabs are prepared.
constexpr std::size_t SPARE_FAULT_PERSON = 5;
// Far beyond the time any stop's job takes to reach its wait.
constexpr auto STOP_JOB_LIMIT = std::chrono::seconds(150);
constexpr auto PROBE_INTERVAL = std::chrono::milliseconds(100);
constexpr double GOAL_MS = 1000;

constexpr const char* FIRST_ANSWER = "queryPsnBaseInfoByCertno";
constexpr const char* FIRST_ANSWER_LINE = "结束第一个请求";
constexpr const char* RESTART = "自动继续查询（第";
constexpr const char* RESTING = "秒后自动继续）";
constexpr const char* HANDED_BACK = "交回重查；本页面重新打开";
// A tab whose menu the program has opened on its way to the query page, before the query page
// shows (the earlier run's tabs, on the query page, do not count).
constexpr const char* MENU_OPENED_ON_THE_WAY =
    "!!document.querySelector('.hamburger.is-active') && "
    "!location.hash.includes('paymentQuery')";

// How a stop's job is made to reach the wait, and when within it the stop comes.
struct StopPlan {
    StopWait wait;
    // The word that selects this plan in the set given to measure_stops.
    const char* key;
    const char* name;
    int tabs;
    // The stop comes this many seconds after the wait was seen to begin, drawn evenly.
    double earliest;
    double latest;
    // The rows the result must hold: the sheet's first persons; none: any right rows.
    std::optional<std::size_t> rows;
};

// The delay ranges are chosen to end within the wait: up to 9.5 s for the rest of 10 s, and up to
// 0.15 s for the short pause. The pause comes after the fourth person's answer, so that plan
// expects four rows where the other one-tab plans expect three. With four tabs the number of
// finished rows varies, so the spare plan names none.
const StopPlan PLANS[] = {
    {StopWait::portal_answer, "answer", "a lookup waiting for the portal's answer", 1, 0.1, 3.0,
     WAIT_PERSON},
    {StopWait::login_wait, "login", "the login wait", 1, 0.0, 4.0, WAIT_PERSON},
    {StopWait::way_to_query_page, "way", "the way to the query page", 1, 0.0, 3.0, WAIT_PERSON},
    {StopWait::person_pause, "pause", "the pause between persons", 1, 0.0, 0.15, WAIT_PERSON + 1},
    {StopWait::spare_tab, "spare", "a spare tab prepared", 4, 0.3, 2.5, std::nullopt},
    {StopWait::rest_before_start, "rest", "the 10 s before the automatic start", 1, 0.0, 9.5,
     WAIT_PERSON},
};

bool holds(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Sets the stand-in up so that the job comes to the plan's wait.
void prepare(const PortalStandIn& standin, const StopPlan& plan,
             const std::vector<std::string>& ids) {
    switch (plan.wait) {
        case StopWait::portal_answer:
            // The call is recorded but gets no answer, so the lookup stays in its wait;
            // search_held finds it by its missing status.
            change_first_answer(standin, ids[WAIT_PERSON], {{"noResponse", true}});
            break;
        case StopWait::login_wait:
            // The count is 3, which matches the three rows the plan expects in the result.
            end_login_after(standin, static_cast<int>(WAIT_PERSON));
            break;
        case StopWait::way_to_query_page:
        case StopWait::rest_before_start:
            // Both plans need the same fault at the fourth person, which leads to an automatic
            // start. One stops in the rest before that start, the other on the way to the query
            // page after it.
            change_first_answer(standin, ids[WAIT_PERSON], {{"status", 500}});
            break;
        case StopWait::spare_tab:
            change_first_answer(standin, ids[SPARE_FAULT_PERSON], {{"status", 500}});
            break;
        // The pause comes by itself between two persons and needs no set-up. The other three waits
        // stand in no entry of PLANS.
        case StopWait::person_pause:
        case StopWait::endpoint_probe:
        case StopWait::connect:
        case StopWait::quit:
            break;
    }
}

// Watches one stop's job until its wait begins, then sends SIGINT at the drawn moment.
class StopTrigger {
  public:
    StopTrigger(const StopPlan& plan, const PortalStandIn& standin, int port,
                const std::vector<std::string>& ids, double delay_seconds)
        : plan_(plan),
          standin_(standin),
          port_(port),
          ids_(ids),
          delay_(std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(delay_seconds))) {}

    // Called again and again while the program runs, and goes through three states: looking for
    // the wait, letting the delay pass, signalled. After the signal it does nothing, so the
    // program gets a single SIGINT from here.
    void look(pid_t program, const ProgramRun& so_far) {
        if (signalled_at_) {
            return;
        }
        try {
            if (!began_at_) {
                began_at_ = wait_began(so_far);
            }
            // If the wait began at 12.0 s and the delay is 1.5 s, the first look at 13.5 s or
            // later signals. The beginning is kept, so later looks do not search for it again.
            if (!began_at_ || Clock::now() < *began_at_ + delay_) {
                return;
            }
            // Counted before the signal, since the stop itself may change the tabs. If the browser
            // fails to answer, nothing has been sent yet and the next look tries again.
            if (plan_.wait == StopWait::spare_tab) {
                page_tabs_ = count_page_tabs();
            }
        } catch (const std::exception&) {
            // A browser or stand-in slow to answer: the next look asks again.
            return;
        }
        ::kill(program, SIGINT);
        signalled_at_ = Clock::now();
    }

    const std::optional<Clock::time_point>& began_at() const { return began_at_; }
    const std::optional<Clock::time_point>& signalled_at() const { return signalled_at_; }
    int page_tabs() const { return page_tabs_; }

  private:
    // When the wait began, once it has: from the program's lines, or, where they do not show
    // it, from the stand-in or the browser.
    std::optional<Clock::time_point> wait_began(const ProgramRun& so_far) {
        // The position is kept between looks, so each line is examined once however often the
        // watcher is called.
        for (; err_seen_ < so_far.err.size(); ++err_seen_) {
            const TimedLine& line = so_far.err[err_seen_];
            if ((plan_.wait == StopWait::login_wait && line.text == services::LOGIN_FIRST) ||
                (plan_.wait == StopWait::rest_before_start && holds(line.text, RESTING))) {
                // The time the line was read, not the time of this look, so the delay counts from
                // the earliest known moment.
                return line.at;
            }
            // Remembered for the way to the query page, which counts only in the run after the
            // automatic start.
            restarted_ = restarted_ || holds(line.text, RESTART);
        }
        for (; out_seen_ < so_far.out.size(); ++out_seen_) {
            const TimedLine& line = so_far.out[out_seen_];
            // Lines that start with a brace are counted for this plan alone. The count goes 1, 2,
            // 3, 4, and the fourth one marks the beginning of the pause after the fourth person.
            if (plan_.wait == StopWait::person_pause && line.text.starts_with('{') &&
                ++answers_seen_ == WAIT_PERSON + 1) {
                return line.at;
            }
            if (plan_.wait == StopWait::spare_tab && holds(line.text, HANDED_BACK)) {
                return line.at;
            }
        }
        const auto now = Clock::now();
        if (now < next_probe_) {
            return std::nullopt;
        }
        // Set before asking, so that a question that ends in an exception also waits for the
        // interval before the next one.
        next_probe_ = now + PROBE_INTERVAL;
        if (plan_.wait == StopWait::portal_answer && search_held()) {
            return now;
        }
        // The order matters: the browser is not asked at all until the automatic start has been
        // announced.
        if (plan_.wait == StopWait::way_to_query_page && restarted_ && menu_opened()) {
            return now;
        }
        return std::nullopt;
    }

    bool search_held() const {
        for (const auto& call : nlohmann::json::parse(standin_.query("requests"))) {
            if (call.value("api", "") == FIRST_ANSWER &&
                call.value("certno", "") == ids_[WAIT_PERSON] && call["status"].is_null()) {
                return true;
            }
        }
        return false;
    }

    // No browser found at the port counts as not opened yet, and a later probe asks again.
    bool menu_opened() const {
        const auto browser = job_browser(port_);
        return browser && !crawler::testing::tabs_where(*browser, MENU_OPENED_ON_THE_WAY).empty();
    }

    // The condition "true" holds in every page, so this counts all page tabs; 0 when no browser is
    // found.
    int count_page_tabs() const {
        const auto browser = job_browser(port_);
        return browser ? static_cast<int>(crawler::testing::tabs_where(*browser, "true").size())
                       : 0;
    }

    const StopPlan& plan_;
    const PortalStandIn& standin_;
    const int port_;
    const std::vector<std::string>& ids_;
    const Clock::duration delay_;
    std::size_t err_seen_ = 0;
    std::size_t out_seen_ = 0;
    int answers_seen_ = 0;
    bool restarted_ = false;
    Clock::time_point next_probe_{};
    std::optional<Clock::time_point> began_at_;
    std::optional<Clock::time_point> signalled_at_;
    // Stays -1 for the plans that do not count tabs.
    int page_tabs_ = -1;
};

bool any_line(const std::vector<TimedLine>& lines,
              const std::function<bool(const TimedLine&)>& is) {
    return std::any_of(lines.begin(), lines.end(), is);
}

int first_answer_calls(const PortalStandIn& standin, const std::string& id_number) {
    int calls = 0;
    for (const auto& call : nlohmann::json::parse(standin.query("requests"))) {
        calls += call.value("api", "") == FIRST_ANSWER && call.value("certno", "") == id_number;
    }
    return calls;
}

// Empty when the stop came in the plan's wait, as the program's lines and the stand-in show;
// otherwise where it came instead.
std::string missed_wait(const StopPlan& plan, const StopTrigger& trigger, const ProgramRun& run,
                        const PortalStandIn& standin, const std::vector<std::string>& ids) {
    switch (plan.wait) {
        case StopWait::portal_answer: {
            // The persons before have lines of this kind too, so the search starts at the line
            // with which the fourth person is taken.
            const auto taken = std::find_if(run.out.begin(), run.out.end(), [&](const auto& line) {
                return line.text == ids[WAIT_PERSON];
            });
            return std::any_of(taken, run.out.end(),
                               [](const auto& line) { return holds(line.text, FIRST_ANSWER_LINE); })
                       ? "the held answer came"
                       : "";
        }
        case StopWait::login_wait: {
            // Follows the wait through all lines, so that the state after the last one decides.
            // Login line, querying line, login line counts as waiting; without the third line the
            // wait was over.
            bool waiting = false;
            for (const auto& line : run.err) {
                waiting = (waiting || line.text == services::LOGIN_FIRST) &&
                          line.text != services::QUERYING;
            }
            return waiting ? "" : "the login wait was over";
        }
        case StopWait::way_to_query_page:
            // The one call is the search that faulted. A second means that the continued run had
            // already searched the person again; none means that the fault never came.
            return first_answer_calls(standin, ids[WAIT_PERSON]) == 1
                       ? ""
                       : "the automatic start searched before the stop";
        case StopWait::person_pause: {
            const bool next_taken = any_line(
                run.out, [&](const auto& line) { return line.text == ids[WAIT_PERSON + 1]; });
            // The next person's line proves that the pause was over. The time catches a stop that
            // came when even the shortest pause would have ended. Both moments are set here,
            // because run_stop leaves earlier when no signal was sent.
            const auto after = *trigger.signalled_at() - *trigger.began_at();
            return next_taken || after >= services::Timings{}.min_person_pause ? "after the pause"
                                                                               : "";
        }
        case StopWait::spare_tab:
            // With 4 tabs planned, a count of 5 shows that a spare tab was open when the signal
            // went out.
            return trigger.page_tabs() > plan.tabs
                       ? ""
                       : std::to_string(trigger.page_tabs()) + " page tabs, no spare under way";
        case StopWait::rest_before_start:
            return any_line(run.err, [](const auto& line) { return holds(line.text, RESTART); })
                       ? "after the automatic start"
                       : "";
        case StopWait::endpoint_probe:
        case StopWait::connect:
        case StopWait::quit:
            break;
    }
    return "";
}

// Empty when the stopped job's result is intact: both readers read the same rows, each right,
// the plan's rows where it says which.
std::string result_fault(const StopPlan& plan, const std::string& output,
                         const std::vector<std::string>& ids, std::size_t& rows) {
    if (!std::filesystem::exists(output)) {
        return "no result workbook";
    }
    ExpectedRemarks remarks;
    if (plan.wait == StopWait::spare_tab) {
        // The person whose search was made to fault is the only one added to the remarks expected
        // by the check.
        remarks.given_up.insert(ids[SPARE_FAULT_PERSON]);
    }
    try {
        const std::vector<std::string> found = check_partial_resident_rows(output, ids, remarks);
        // Stored before the comparisons, so the row count is known even when one of them finds a
        // fault. It stays 0 when there is no workbook or the check throws.
        rows = found.size();
        // Number and order both count: with three rows planned, the result must hold exactly the
        // first three persons in the order of the sheet.
        if (plan.rows && found != std::vector<std::string>(ids.begin(), ids.begin() + *plan.rows)) {
            return std::to_string(found.size()) + " rows, not the first " +
                   std::to_string(*plan.rows) + " persons";
        }
        // A second, independent reader shows that the workbook is also sound for others than the
        // program's own code.
        if (openpyxl_id_numbers(output) != found) {
            return "openpyxl reads other rows than the program's reader";
        }
    } catch (const std::exception& error) {
        // A failed check becomes a fault text of this stop, and the remaining stops are still
        // measured.
        return error.what();
    }
    return "";
}

std::string last_lines(const ProgramRun& run) {
    std::string text;
    // Starts at the third line from the end, or at 0 for shorter output; the sizes are unsigned
    // and a plain subtraction would wrap around.
    for (std::size_t index = run.err.size() > 3 ? run.err.size() - 3 : 0; index < run.err.size();
         ++index) {
        text += "\n      " + run.err[index].text;
    }
    return text;
}

void run_stop(const PortalStandIn& standin, const StopPlan& plan,
              const std::vector<std::string>& ids, double delay, StopFigures& figures,
              const std::filesystem::path& lines_file) {
    // The order is needed: reset drops what the stop before left behind, then all persons get
    // their scenarios, and then the plan changes what it needs on top of them.
    standin.control("reset", "{}");
    set_resident_scenarios(standin, ids, ANSWER_DELAYS);
    prepare(standin, plan, ids);

    // Holds the input, the result and the program's HOME, so one stop finds nothing from another.
    // The result must be checked before the function returns.
    const crawler::testing::TempFolder folder;
    const std::string input = write_resident_sheet(folder.path(), ids);
    const std::string output = (folder.path() / "result.xlsx").string();
    const int port = crawler::testing::free_port();
    // Declared after the folder and so destroyed before it.
    const BrowserAtPort browser(port);
    StopTrigger trigger(plan, standin, port, ids, delay);
    const ProgramRun run = run_program(
        TESSEL_QUERY_PROGRAM,
        {"--headless", "--port", std::to_string(port), "--portal-origin", standin.origin(),
         "--input", input, "--output", output, "--tabs", std::to_string(plan.tabs),
         "--auto-resume"},
        {{"HOME", folder.path().string()}}, STOP_JOB_LIMIT,
        [&trigger](pid_t program, const ProgramRun& so_far) { trigger.look(program, so_far); });

    ++figures.stops;
    if (!lines_file.empty()) {
        // Written before anything is judged, so that the lines of a failed stop can be looked into
        // as well.
        write_job_lines(run, std::string("stop in ") + plan.name, lines_file);
    }
    const std::string which = "stop " + std::to_string(figures.stops) + ": ";
    // Without a signal there is no time to measure and no wait to judge. The stop still counts,
    // and the last error lines go into its fault.
    if (!trigger.signalled_at()) {
        figures.faults.push_back(which + "the wait never came, exit status " +
                                 std::to_string(run.exit_status) + last_lines(run));
        return;
    }
    // Both moments come from the same steady clock in this process, so the difference needs no
    // correction.
    const double milliseconds =
        std::chrono::duration<double, std::milli>(run.ended - *trigger.signalled_at()).count();
    figures.milliseconds.push_back(milliseconds);
    if (run.exit_status == cli::EXIT_INTERRUPTED) {
        ++figures.exit_interrupted;
    } else {
        figures.faults.push_back(which + "exit status " + std::to_string(run.exit_status) +
                                 last_lines(run));
    }
    std::size_t rows = 0;
    if (const std::string fault = result_fault(plan, output, ids, rows); fault.empty()) {
        ++figures.results_intact;
    } else {
        figures.faults.push_back(which + "result: " + fault);
    }
    figures.rows_least = figures.stops == 1 ? rows : std::min(figures.rows_least, rows);
    figures.rows_most = std::max(figures.rows_most, rows);
    if (const std::string missed = missed_wait(plan, trigger, run, standin, ids); missed.empty()) {
        ++figures.landed;
    } else {
        figures.faults.push_back(which + "missed the wait: " + missed);
    }
    // Progress goes to the error stream and leaves the tables on standard output undisturbed.
    std::fprintf(stderr, "  %s, %s%.0f ms, exit %d\n", plan.name, which.c_str(), milliseconds,
                 run.exit_status);
}

}  // namespace

std::vector<StopFigures> measure_stops(const PortalStandIn& standin, int stops, unsigned seed,
                                       const std::filesystem::path& lines_folder,
                                       const std::set<std::string>& waits) {
    const auto ids = generated_id_numbers(PERSONS);
    // One generator runs through all plans, so the same seed, number of stops and choice of waits
    // give the same delays. Choosing other waits shifts the draws of the plans after them.
    std::mt19937 generator(seed);
    std::vector<StopFigures> all;
    for (const StopPlan& plan : PLANS) {
        if (!waits.contains("all") && !waits.contains(plan.key)) {
            continue;
        }
        StopFigures figures;
        figures.wait = plan.wait;
        figures.name = plan.name;
        figures.tabs = plan.tabs;
        std::uniform_real_distribution<double> delay(plan.earliest, plan.latest);
        for (int stop = 1; stop <= stops; ++stop) {
            // The first number counts the plans measured in this call, not their place in PLANS.
            // The second stop of the third measured plan goes to "stop-3-2.txt". An empty folder
            // gives an empty path, for which run_stop writes nothing.
            const std::filesystem::path lines_file =
                lines_folder.empty() ? std::filesystem::path()
                                     : lines_folder / ("stop-" + std::to_string(all.size() + 1) +
                                                       "-" + std::to_string(stop) + ".txt");
            run_stop(standin, plan, ids, delay(generator), figures, lines_file);
        }
        all.push_back(std::move(figures));
    }
    // These figures come from a measurement of their own and are added at the end, so that one
    // table shows both kinds.
    for (StopFigures& figures : measure_browser_stops(stops, seed, waits)) {
        all.push_back(std::move(figures));
    }
    return all;
}

// Returns true when no stop had a fault. The time goal is printed but does not change the answer.
bool print_stops(const std::vector<StopFigures>& figures) {
    std::printf(
        "\nStops (SIGINT to tessel-query, each in a job of its own; milliseconds from the signal "
        "to the program's exit):\n");
    std::printf("%-40s %4s %5s %7s %7s %7s %6s %6s %6s %7s\n", "wait", "tabs", "stops", "min",
                "median", "max", "exit 4", "intact", "landed", "rows");
    double longest = 0;
    bool right = true;
    for (const auto& wait : figures) {
        const auto& times = wait.milliseconds;
        // A wait with no measured time shows 0 in all three columns, since the least and greatest
        // of an empty list cannot be read.
        const double least = times.empty() ? 0 : *std::min_element(times.begin(), times.end());
        const double most = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
        const double median = times.empty() ? 0 : percentile(times, 0.5);
        longest = std::max(longest, most);
        char rows[24];
        std::snprintf(rows, sizeof rows, "%zu-%zu", wait.rows_least, wait.rows_most);
        std::printf("%-40s %4d %5d %7.0f %7.0f %7.0f %6d %6d %6d %7s\n", wait.name.c_str(),
                    wait.tabs, wait.stops, least, median, most, wait.exit_interrupted,
                    wait.results_intact, wait.landed, rows);
        right = right && wait.faults.empty();
    }
    // Faults are listed after the table, each with its wait's name, so that the rows above stay
    // together.
    for (const auto& wait : figures) {
        for (const auto& fault : wait.faults) {
            std::printf("%s, %s\n", wait.name.c_str(), fault.c_str());
        }
    }
    std::printf("The longest stop: %.0f ms (goal: at most %.0f ms)\n", longest, GOAL_MS);
    return right;
}

}  // namespace tessel::bench
