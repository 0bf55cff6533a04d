#include "process_memory.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

namespace tessel::bench {

std::size_t resident_set_kib() {
    std::ifstream status("/proc/self/status");
    std::string label;
    while (status >> label) {
        if (label == "VmRSS:") {
            std::size_t kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    throw std::runtime_error("no VmRSS line in /proc/self/status");
}

}  // namespace tessel::bench
