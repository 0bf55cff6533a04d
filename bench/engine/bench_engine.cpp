// The query engine's own time per person beside Playwright doing the same lookup steps, and its
// memory over a long job, on the portal stand-in in headless Debian Chromium (see README.md).
// Not a test: run by hand.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "id_numbers.hpp"
#include "statistics.hpp"
#include "support/test_browser.hpp"
#include "timed_batch.hpp"

using namespace std::chrono_literals;

namespace {

using tessel::bench::percentile;
using tessel::services::Timings;
using tessel::services::testing::PortalStandIn;

// The waits that a payment lookup of a resident who is found prescribes, in seconds: the pause
// after the search click and the three probes that find nothing (error toasts before the
// search, the validation message, an error toast after the answers).
double prescribed_waits(const Timings& timings) {
    return std::chrono::duration<double>(timings.after_search_pause + 3 * timings.probe_timeout)
        .count();
}

// Milliseconds per person minus the prescribed waits.
std::vector<double> overheads(const std::vector<double>& milliseconds, const Timings& timings) {
    std::vector<double> result;
    for (const double total : milliseconds) {
        result.push_back(total - 1000.0 * prescribed_waits(timings));
    }
    return result;
}

// The Playwright peer's whole time of each person's lookup, in milliseconds.
std::vector<double> playwright_milliseconds(const PortalStandIn& standin,
                                            const std::vector<std::string>& ids,
                                            const Timings& timings) {
    const tessel::crawler::testing::TempFolder folder;
    const auto id_file = folder.path() / "ids.json";
    std::ofstream(id_file) << nlohmann::json(ids).dump();
    const std::string command =
        "node " + std::string(TESSEL_SOURCE_DIR) + "/bench/engine/playwright_lookup.js " +
        standin.origin() + " " + id_file.string() + " " +
        std::to_string(
            std::chrono::duration<double, std::milli>(timings.after_search_pause).count()) +
        " " +
        std::to_string(std::chrono::duration<double, std::milli>(timings.probe_timeout).count());
    FILE* peer = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    while (peer && std::fgets(buffer, sizeof buffer, peer)) {
        output += buffer;
    }
    if (!peer || pclose(peer) != 0) {
        throw std::runtime_error("the Playwright peer failed: " + command);
    }
    return nlohmann::json::parse(output).at("milliseconds").get<std::vector<double>>();
}

void print_row(const char* name, const std::vector<double>& values) {
    std::printf("%-16s %10.1f %10.1f %10.1f %10.1f\n", name, percentile(values, 0.5),
                percentile(values, 0.1), percentile(values, 0.9),
                *std::max_element(values.begin(), values.end()));
}

void overhead_run(const PortalStandIn& standin, const std::vector<std::string>& ids) {
    // The program's timings, without the random pause between persons.
    Timings timings;
    timings.min_person_pause = 0s;
    timings.max_person_pause = 0s;

    tessel::bench::BatchSetup setup;
    setup.timings = timings;
    const std::vector<double> engine_ms =
        tessel::bench::run_timed_batch(standin, ids, setup).milliseconds_per_person;
    // The first person is the warm-up on both sides: the batch reports no time for it.
    std::vector<double> peer_ms = playwright_milliseconds(standin, ids, timings);
    peer_ms.erase(peer_ms.begin());

    const auto engine = overheads(engine_ms, timings);
    const auto peer = overheads(peer_ms, timings);
    std::printf(
        "Overhead per person, %zu persons after one warm-up, default timings, no pause "
        "between persons;\n%.0f ms of prescribed waits subtracted from each (ms):\n",
        engine.size(), 1000.0 * prescribed_waits(timings));
    std::printf("%-16s %10s %10s %10s %10s\n", "", "median", "p10", "p90", "max");
    print_row("engine", engine);
    print_row("playwright", peer);
    std::printf("%-16s %10.2f   (goal: under 50 ms and ratio at most 1)\n", "ratio",
                percentile(engine, 0.5) / percentile(peer, 0.5));
    std::printf("whole time per person, median: engine %.1f ms, playwright %.1f ms\n\n",
                percentile(engine_ms, 0.5), percentile(peer_ms, 0.5));
}

void memory_run(const PortalStandIn& standin, const std::vector<std::string>& ids) {
    // Short probes and pause after the search so that a long job takes minutes, not hours.
    Timings timings;
    timings.min_person_pause = 0s;
    timings.max_person_pause = 0s;
    timings.probe_timeout = 20ms;
    timings.after_search_pause = 20ms;

    tessel::bench::BatchSetup setup;
    setup.timings = timings;
    setup.partial_writes = true;
    setup.parallel_tabs = 4;
    setup.unit_lookup = true;
    const auto figures = tessel::bench::run_timed_batch(standin, ids, setup);
    const auto& rss = figures.rss_kib;
    std::printf(
        "Memory over a %zu-person job in 4 tabs with the unit lookup and partial writes (probes "
        "and pause after the search 20 ms):\n",
        ids.size());
    for (std::size_t index = 0; index < rss.size(); ++index) {
        const std::size_t position = index + 1;
        if (position == 1 || position % (std::max<std::size_t>(rss.size() / 10, 1)) == 0) {
            std::printf("  RSS at person %5zu: %8.1f MiB\n", position, rss[index] / 1024.0);
        }
    }
    const std::size_t settled = std::min<std::size_t>(100, rss.size()) - 1;
    std::printf(
        "growth from person %zu to the last: %.2f MiB (goal: within 2 MiB), %.2f KiB a "
        "person\n",
        settled + 1, (static_cast<double>(rss.back()) - static_cast<double>(rss[settled])) / 1024.0,
        (static_cast<double>(rss.back()) - static_cast<double>(rss[settled])) /
            static_cast<double>(std::max<std::size_t>(rss.size() - 1 - settled, 1)));
    std::printf("whole time per person, median: %.1f ms\n",
                percentile(figures.milliseconds_per_person, 0.5));
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::size_t persons = argc > 1 ? std::stoul(argv[1]) : 50;
        const std::size_t memory_persons = argc > 2 ? std::stoul(argv[2]) : 1000;
        if (persons < 2 || memory_persons == 1) {
            throw std::invalid_argument(
                "usage: bench_engine [persons, at least 2] [persons of the memory run, 0 or at "
                "least 2]");
        }
        const auto ids = tessel::bench::generated_id_numbers(std::max(persons + 1, memory_persons));
        const PortalStandIn standin;
        tessel::bench::set_resident_scenarios(standin, ids);

        overhead_run(standin, {ids.begin(), ids.begin() + static_cast<long>(persons + 1)});
        if (memory_persons > 0) {
            memory_run(standin, {ids.begin(), ids.begin() + static_cast<long>(memory_persons)});
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "bench_engine: " << error.what() << "\n";
        return 1;
    }
}
