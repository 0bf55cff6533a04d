#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/portal_standin.hpp"

namespace tessel::bench {

// The program's waits at which a stop (Ctrl-C: SIGINT to tessel-query) is measured.
enum class StopWait {
    // In a lookup whose portal answer never comes (the stand-in holds it).
    portal_answer,
    // In the wait for the login, after the portal's login ended.
    login_wait,
    // On the way to the query page: the menu's pauses at the start of the automatic start.
    way_to_query_page,
    // In the random pause after a person.
    person_pause,
    // While spare tabs are prepared after a page fault with 4 tabs.
    spare_tab,
    // In the 10 s rest before the automatic start after a page fault.
    rest_before_start,
    // The browser layer's own waits, stopped in the program's process (see browser_stops.hpp):
    // the look at a port whose program takes the connection and never answers, the connection
    // to an endpoint whose WebSocket never answers, the quit of a browser that answers nothing.
    endpoint_probe,
    connect,
    quit,
};

// The stops made at one wait, each in a job of its own: from the signal to the program's exit.
struct StopFigures {
    StopWait wait{};
    std::string name;
    int tabs = 1;
    int stops = 0;
    // Of the stops that were signalled.
    std::vector<double> milliseconds;
    int exit_interrupted = 0;
    // A result the program's reader and openpyxl read alike, every row right.
    int results_intact = 0;
    // The stop came in the wait it was meant for, as the program's lines and the stand-in show.
    int landed = 0;
    // The rows of the stops' results, least and most.
    std::size_t rows_least = 0;
    std::size_t rows_most = 0;
    // What went wrong, a line per stop.
    std::vector<std::string> faults;
};

// `stops` stops at each wait, on the stand-in, each in a tessel-query job of its own on a
// sheet of 16 residents; the moments within each wait drawn from `seed`. With `lines_folder`,
// each stop's lines are kept there (stop-<wait>-<n>.txt, the waits numbered from 1).
// `waits` names the waits measured (see StopPlan::key), "all" for every one.
std::vector<StopFigures> measure_stops(const services::testing::PortalStandIn& standin, int stops,
                                       unsigned seed, const std::filesystem::path& lines_folder,
                                       const std::set<std::string>& waits);

// The table of the stops and the goal (the longest stop at most 1 s); false when a stop went
// wrong (an exit other than 4, a result not intact, a stop that missed its wait).
bool print_stops(const std::vector<StopFigures>& figures);

}  // namespace tessel::bench
