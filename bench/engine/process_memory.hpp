#pragma once

#include <cstddef>

namespace tessel::bench {

// The resident set size of this process in KiB, from /proc/self/status.
std::size_t resident_set_kib();

}  // namespace tessel::bench
