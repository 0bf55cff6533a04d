#pragma once

#include <vector>

namespace tessel::bench {

// The value below which `fraction` (0 to 1) of the values lie, interpolated between neighbours;
// 0.5 gives the median. The values must not be empty.
double percentile(std::vector<double> values, double fraction);

// The arithmetic mean. The values must not be empty.
double mean(const std::vector<double>& values);

}  // namespace tessel::bench
