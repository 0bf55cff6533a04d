#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "program_run.hpp"

namespace tessel::bench {

// The number of lookup tabs the job meant to use from a moment on.
struct TabCount {
    double seconds = 0;
    int tabs = 0;
};

// What a tessel-query job with --auto-resume said about its faults, read from its lines.
struct JobLog {
    // Continuations after a page fault ended a run ("自动继续查询（第 N 次）").
    int restarts = 0;
    // Page faults the engine reported: a tab's first line mentioning 页面异常 since it last
    // took a person.
    int page_faults = 0;
    // Page faults after which the same tab took another person in the same run.
    int tab_recoveries = 0;
    // From the start: the tabs chosen, then every change the busy back-off announced
    // ("并行查询减为 N 个页面", "并行查询增为 N 个页面"); each continuation starts with the tabs
    // chosen again.
    std::vector<TabCount> tab_counts;
    // Tabs given up and given back by the back-off.
    int tabs_given_up = 0;
    int tabs_given_back = 0;
};

JobLog read_job_log(const ProgramRun& run, int tabs);

// The tab count over a job of `total_seconds`.
struct TabCountSummary {
    int least = 0;
    // Weighted by how long each count held.
    double mean = 0;
    int last = 0;
};

TabCountSummary summarize(const std::vector<TabCount>& counts, double total_seconds);

// Writes the job's lines of both streams into the file, in the order they came, each with its
// second from the start and "out" or "err", under a first line saying what the job was; for
// looking into a job afterwards.
void write_job_lines(const ProgramRun& run, const std::string& heading,
                     const std::filesystem::path& path);

}  // namespace tessel::bench
