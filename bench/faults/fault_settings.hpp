#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "timed_batch.hpp"

namespace tessel::bench {

// Each of a payment lookup's two answers comes after a delay drawn per person and answer from
// this range, in every job (as in bench/parallel).
inline constexpr AnswerDelays ANSWER_DELAYS{.min_ms = 30, .max_ms = 300};

// One job of the benchmark: its tab count and what goes wrong while it runs.
struct Setting {
    int tabs = 1;
    int page_fault_percent = 0;
    int busy_percent = 0;
    // Persons at whose search the tab's page crashes, in percent.
    int crash_percent = 0;
    // The browser's processes are killed once, halfway through the job.
    bool kill_browser = false;
    // The portal's login ends after half the persons' searches and is made again this many
    // seconds after it ended; 0: the login is not required.
    int login_back_seconds = 0;
    // One person (the fourth of the sheet) whose every payment search the portal answers with
    // HTTP 500.
    bool failing_person = false;
    // The program and its browser are stopped together this many seconds once, after half the
    // persons' searches.
    int freeze_seconds = 0;

    auto operator<=>(const Setting&) const = default;

    // A job of the further kinds whose figures go into their own table: the login ending, the
    // failing person, the freeze.
    bool outside_event() const {
        return login_back_seconds > 0 || failing_person || freeze_seconds > 0;
    }
};

struct Options {
    std::size_t persons = 200;
    std::vector<int> tabs{1, 4};
    // The page faults × busy answers matrix and the steadily busy job.
    bool matrix = true;
    std::vector<int> page_fault_percents{0, 5, 10};
    std::vector<int> busy_percents{0, 5};
    int steady_busy_percent = 30;
    int crash_percent = 5;
    bool kill_browser = true;
    int login_back_seconds = 0;
    bool failing_person = false;
    int freeze_seconds = 0;
    // Stops measured at each of the program's waits; 0 leaves the stop measurement out.
    int stops = 0;
    // The waits of the stops, by name; "all" for every one.
    std::set<std::string> stop_waits = {"all"};
    unsigned seed = 7;
    // When given, every job's and stop's lines are kept in a file of their own there.
    std::filesystem::path lines_folder;
};

// The benchmark's command line; throws std::invalid_argument with the usage on a mistake.
Options parse_options(int argc, char** argv);

// The jobs to run, in order: every fault and busy share with every tab count, then the steadily
// busy jobs, the jobs whose browser fails and those with an outside event.
std::vector<Setting> settings_of(const Options& options);

// The setting in words, for the lines about a job.
std::string setting_text(const Setting& setting);

}  // namespace tessel::bench
