#pragma once

#include <vector>

#include "job_figures.hpp"

namespace tessel::bench {

// The jobs' tables on standard output: the matrix and the failing browser, the jobs with an
// outside event and what the program showed of each, the failed jobs' last lines and the
// persons searched again, the back-off's tab count over time, and the rate goals.
void print_job_tables(const std::vector<JobFigures>& jobs);

}  // namespace tessel::bench
