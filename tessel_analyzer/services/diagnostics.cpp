/*
 * Prints through std::endl, whose flush keeps lines from waiting in a buffer.
 */
#include "tessel_analyzer/services/diagnostics.hpp"

#include <iostream>

namespace tessel::services {

void diagnostic_line(const std::string& text) {
    std::cout << text << std::endl;
}

}  // namespace tessel::services
