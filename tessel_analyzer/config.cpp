/*
 * Settles the portal's origin, environment first and the build's value second, and derives the
 * home address from it.
 */
#include "tessel_analyzer/config.hpp"

#include <cstdlib>

namespace tessel::config {

std::optional<std::string> portal_origin_override() {
    const char* value = std::getenv(PORTAL_ORIGIN_VARIABLE);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

const std::string& portal_origin() {
    // A function-local static, so that it is ready when BASE_URL's initialiser calls this during
    // start-up.
    static const std::string origin = portal_origin_override().value_or(TESSEL_PORTAL_ORIGIN);
    return origin;
}

std::string base_url_for(const std::string& origin) {
    return origin + "/#/Home";
}

const std::string BASE_URL = base_url_for(portal_origin());

}  // namespace tessel::config
