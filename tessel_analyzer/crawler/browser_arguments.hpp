#pragma once

#include <string>
#include <vector>

#include "tessel_analyzer/crawler/launch_options.hpp"

namespace tessel::crawler::detail {

// The command-line arguments of a browser started for `options`, whose port and profile folder
// are already resolved: the DevTools port, the profile, no sandbox, the flags that keep the
// start quick and quiet, those that keep background tabs and covered windows at full speed, and
// the headless flag when asked for.
std::vector<std::string> browser_arguments(const LaunchOptions& options);

}  // namespace tessel::crawler::detail
