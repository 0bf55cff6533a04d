/*
 * Reduces a list of measurements to a single figure; nothing is kept between calls.
 */
#include "statistics.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace tessel::bench {

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    // For 10, 20, 40 and fraction 0.75 the position is 1.5, halfway from 20 to 40, which gives 30.
    const double position = fraction * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(position);
    // At fraction 1 there is no upper neighbour, so the last value takes its place.
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] +
           (values[above] - values[below]) * (position - static_cast<double>(below));
}

double mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

}  // namespace tessel::bench
