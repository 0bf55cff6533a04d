#pragma once

#include <string>

namespace tessel::services {

// Writes one diagnostic line on standard output and flushes it, so that a watcher of a long
// batch sees each line as it happens.
void diagnostic_line(const std::string& text);

}  // namespace tessel::services
