// Where the query engine's time per person goes: a batch with the program's timings (no pause
// between persons) in which every browser-layer call of the engine is timed (see
// call_wrappers.cpp and README.md). Not a test: run by hand.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "call_log.hpp"
#include "id_numbers.hpp"
#include "statistics.hpp"
#include "timed_batch.hpp"

namespace {

using tessel::bench::percentile;

// Per person, the milliseconds spent in calls of `kind` (0 when none was made).
std::vector<double> per_person(const std::vector<tessel::bench::PersonCalls>& persons,
                               const std::string& kind) {
    std::vector<double> values;
    for (const auto& calls : persons) {
        const auto found = calls.find(kind);
        values.push_back(found == calls.end() ? 0.0 : found->second.milliseconds);
    }
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::size_t persons = argc > 1 ? std::stoul(argv[1]) : 50;
        if (persons < 1) {
            throw std::invalid_argument("usage: bench_engine_calls [persons, at least 1]");
        }
        const auto ids = tessel::bench::generated_id_numbers(persons + 1);
        const tessel::services::testing::PortalStandIn standin;
        tessel::bench::set_resident_scenarios(standin, ids);

        tessel::services::Timings timings;
        timings.min_person_pause = 0;
        timings.max_person_pause = 0;
        tessel::bench::BatchSetup setup;
        setup.timings = timings;
        setup.after_each_report = [] { tessel::bench::begin_person_calls(); };
        const auto figures = tessel::bench::run_timed_batch(standin, ids, setup);

        // The record begun at a person's report holds the next person's calls; the one begun
        // at the last report holds only the final write.
        std::vector<tessel::bench::PersonCalls> calls = tessel::bench::person_calls();
        calls.pop_back();
        std::set<std::string> kinds;
        for (const auto& person : calls) {
            for (const auto& [kind, total] : person) {
                kinds.insert(kind);
            }
        }
        std::printf(
            "Browser-layer calls of the engine per person, %zu persons after one warm-up, "
            "default timings, no pause between persons (ms per person):\n",
            calls.size());
        std::printf("%-48s %7s %9s %9s\n", "call", "calls", "median", "p90");
        std::vector<double> in_calls(calls.size(), 0.0);
        for (const auto& kind : kinds) {
            const auto values = per_person(calls, kind);
            for (std::size_t index = 0; index < values.size(); ++index) {
                in_calls[index] += values[index];
            }
            std::printf("%-48s %7d %9.1f %9.1f\n", kind.c_str(),
                        calls.front().count(kind) != 0u ? calls.front().at(kind).count : 0,
                        percentile(values, 0.5), percentile(values, 0.9));
        }
        std::vector<double> outside;
        for (std::size_t index = 0; index < calls.size(); ++index) {
            outside.push_back(figures.milliseconds_per_person[index] - in_calls[index]);
        }
        const std::vector<double>& whole = figures.milliseconds_per_person;
        std::printf("%-48s %7s %9.1f %9.1f\n", "outside these calls", "", percentile(outside, 0.5),
                    percentile(outside, 0.9));
        std::printf("%-48s %7s %9.1f %9.1f\n", "whole person", "", percentile(whole, 0.5),
                    percentile(whole, 0.9));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "bench_engine_calls: " << error.what() << "\n";
        return 1;
    }
}
