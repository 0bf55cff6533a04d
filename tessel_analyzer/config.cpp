#include "tessel_analyzer/config.hpp"

namespace tessel::config {

const std::string& portal_origin() {
    static const std::string origin = TESSEL_PORTAL_ORIGIN;
    return origin;
}

std::string base_url_for(const std::string& origin) {
    return origin + "/#/Home";
}

const std::string BASE_URL = base_url_for(TESSEL_PORTAL_ORIGIN);

}  // namespace tessel::config
